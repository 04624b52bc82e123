/*
 * Checks the conversion between text and 32-bit integers in both directions. Each row of one table
 * pairs a text with the value it must give, or with none when the conversion must throw, and a
 * single parameterised test runs them all. A separate test covers the way back to text.
 */
#include "kit/int_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kit/exceptions.h"

namespace {

struct Case {
  std::string text;
  std::optional<std::int32_t> value; // nullopt: rejected
};

// GoogleTest finds this overload through the namespace of Case, so it must stay beside the struct;
// the quotes make leading and trailing blanks visible in a failure report.
void PrintTo(const Case &c, std::ostream *os) { *os << "\"" << c.text << "\""; }

class StrToIntTest : public ::testing::TestWithParam<Case> {};

// The message must quote the text as given, blanks included: "250 " keeps its trailing space. An
// exception of another type is not caught here and fails the test.
TEST_P(StrToIntTest, ConvertsOrRejectsWithTheWholeText) {
  const Case &c = GetParam();
  if (c.value) {
    EXPECT_EQ(kit::StrToInt(c.text), *c.value);
  } else {
    try {
      kit::StrToInt(c.text);
      FAIL() << "accepted";
    } catch (const kit::EConvertError &e) {
      EXPECT_EQ(std::string(e.what()), "'" + c.text + "' is not a valid integer value");
    }
  }
}

// Hexadecimal is bounded by value, not by digit count: $000000001 has nine digits and gives 1,
// while $100000000 is 2^32 and is rejected.
INSTANTIATE_TEST_SUITE_P(Rules, StrToIntTest,
                         ::testing::ValuesIn(std::vector<Case>{
                             {"0", 0},
                             {"1000", 1000},
                             {"-200", -200},
                             {"   250", 250}, // leading blanks
                             {" +250", 250},
                             {"250 ", std::nullopt}, // nothing may follow
                             {"2 50", std::nullopt},
                             {"\t250", std::nullopt}, // only the space character counts as blank
                             {"$FA", 250},
                             {"0xFA", 250},
                             {"0XfA", 250},
                             {"xFA", 250},
                             {"XFA", 250},
                             {"-$FA", -250},
                             {"$FFFFFFFF", -1}, // hexadecimal uses all 32 bits
                             {"$80000000", INT32_MIN},
                             {"$100000000", std::nullopt},
                             {"$000000001", 1},
                             {"0x", std::nullopt},
                             {"$", std::nullopt},
                             {"$G", std::nullopt},
                             {"2147483647", INT32_MAX},
                             {"-2147483648", INT32_MIN},
                             {"2147483648", std::nullopt},
                             {"-2147483649", std::nullopt},
                             {"99999999999999999999", std::nullopt},
                             {"-1", -1},
                             {"007", 7},
                             {"", std::nullopt},
                             {"   ", std::nullopt},
                             {"+", std::nullopt},
                             {"-", std::nullopt},
                             {"- 5", std::nullopt},
                             {"abc", std::nullopt},
                             {"xyz", std::nullopt},
                             {"\xEF\xBC\x91\xEF\xBC\x92", std::nullopt}, // full-width digits
                             {"1e3", std::nullopt},
                             {"12.0", std::nullopt},
                         }));

// INT32_MIN is the edge case: its magnitude, 2147483648, does not fit in a signed 32-bit integer.
TEST(IntToStr, DecimalWithMinusOnly) {
  EXPECT_EQ(kit::IntToStr(0), "0");
  EXPECT_EQ(kit::IntToStr(-200), "-200");
  EXPECT_EQ(kit::IntToStr(1920), "1920");
  EXPECT_EQ(kit::IntToStr(INT32_MIN), "-2147483648");
}

} // namespace
