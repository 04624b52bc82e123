/*
 * Checks which last characters make kit::ErrorReportText add a full stop: an empty message, or one
 * ending in '.' or a character sorting before it, comes back unchanged, and the others gain one
 * '.'.
 */
#include "kit/error_report.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char *message;
  const char *shown;
};

void PrintTo(const Case &c, std::ostream *os) { *os << "\"" << c.message << "\""; }

class ErrorReportTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(ErrorReportTextTest, AppendsAFullStopOnlyAfterCharactersThatSortAfterIt) {
  EXPECT_EQ(kit::ErrorReportText(GetParam().message), GetParam().shown);
}

// '-' (0x2D) and '/' (0x2F) are the direct neighbours of '.' (0x2E), so they pin the boundary. The
// last row ends in byte 0x9F, which must count as above '.' even where char is signed.
INSTANTIATE_TEST_SUITE_P(
    Rule, ErrorReportTextTest,
    ::testing::Values(Case{"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
                      Case{"Not enough timers available", "Not enough timers available."}, Case{"", ""},
                      Case{"done.", "done."}, Case{"why?", "why?."}, // '?' sorts after '.'
                      Case{"a-", "a-"},                              // '-' sorts before '.'
                      Case{"ends with !", "ends with !"}, Case{"ends with space ", "ends with space "},
                      Case{"50%", "50%"}, Case{"'xyz'", "'xyz'"}, // quote sorts before '.'
                      Case{"/", "/."}, Case{"\xE5\x91\xA8\xE6\x9C\x9F", "\xE5\x91\xA8\xE6\x9C\x9F."})); // CJK text

} // namespace
