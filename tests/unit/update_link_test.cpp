/*
 * Checks the update link from the text it builds to what the two controls do with it. The first
 * test calls UpdateAddress directly; the others type a version into EditVer, click, and compare
 * the fake platform's log. They empty that log with take() before a click, so the entries compared
 * come from that click alone.
 */
#include "link/update_link.h"

#include <gtest/gtest.h>

#include "pelorin_fixture.h"
#include "ui/config.h"

namespace {

TEST(UpdateAddress, AppendsTheVersionUnchanged) {
  EXPECT_EQ(pelorin::UpdateAddress("https://h.example/", "Pelorin", "1.0.20100125"),
            "https://h.example/?qq=Pelorin1.0.20100125");
  EXPECT_EQ(pelorin::UpdateAddress("https://h.example/", "Pelorin", ""), "https://h.example/?qq=Pelorin");
  // Spaces, quotes, & and an existing %20 must come back byte for byte: nothing is escaped,
  // decoded or trimmed.
  EXPECT_EQ(pelorin::UpdateAddress("https://h.example/", "Pelorin", " a&b%20\"c\" "),
            "https://h.example/?qq=Pelorin a&b%20\"c\" ");
  EXPECT_EQ(pelorin::UpdateAddress("https://h.example/", "Pelorin",
                                   "a b\"c'&%20$(id)`x`|\t\x01"
                                   "版本"),
            "https://h.example/?qq=Pelorina b\"c'&%20$(id)`x`|\t\x01"
            "版本");
}

// The address itself is UpdateAddress's (above); here: each button opens
// it for the version text as it is at the click.
TEST_F(PelorinTest, UpdateButtonAndBannerOpenTheAddressOfTheCurrentVersion) {
  for (const char *button : {"Button2", "Image1"}) {
    for (const char *version : {"1.0.20100125", "2.0", ""}) {
      SCOPED_TRACE(std::string(button) + " with version '" + version + "'");
      window->type("EditVer", version);
      platform.take();
      window->click(button);
      EXPECT_EQ(platform.take(),
                (Log{"open " + pelorin::UpdateAddress(PELORIN_HOME_URL, pelorin::texts::kModuleName, version)}));
    }
  }
}

} // namespace

namespace {

TEST_F(PelorinTest, TheLongestAddressIsOpenedWholeALongerOneIsRefusedWithAnError) {
  const std::string base = pelorin::UpdateAddress(PELORIN_HOME_URL, pelorin::texts::kModuleName, "");
  // Pads the address to exactly kMaxAddressLength bytes, which still passes because Button2Click
  // refuses only a larger size. The base must not exceed the limit, or the unsigned subtraction
  // wraps.
  const std::string longest(pelorin::kMaxAddressLength - base.size(), '7');
  window->type("EditVer", longest);
  platform.take();
  window->click("Button2");
  EXPECT_EQ(platform.take(), (Log{"open " + base + longest}));

  window->type("EditVer", longest + "7");
  platform.take();
  window->click("Button2");
  const Log log = platform.take();
  // A single entry shows that the length check threw before openUrl was reached: no "open" line
  // stands beside the error.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("error Pelorin|The update address is too long to open (", 0), 0u) << log[0];
}

} // namespace

namespace {

// No browser, or one that would not start: the address was handed over, and
// the refusal is reported instead of passing in silence.
TEST_F(PelorinTest, AnAddressTheSystemCannotOpenIsReported) {
  const std::string address = std::string(PELORIN_HOME_URL) + "?qq=Pelorin2.0";
  platform.urlOpens = false;
  for (const char *control : {"Button2", "Image1"}) {
    SCOPED_TRACE(control);
    window->type("EditVer", "2.0");
    platform.take();
    window->click(control);
    // The fake logs the attempt even when it fails, so "open" comes first and the error raised by
    // Button2Click second.
    EXPECT_EQ(platform.take(),
              (Log{"open " + address, "error Pelorin|The system could not open the update page " + address +
                                          " (no web browser is set up, or it would not start)"}));
  }
  platform.urlOpens = true;
  window->click("Button2");
  EXPECT_EQ(platform.take(), (Log{"open " + address}));
}

} // namespace
