// Clicks on their own thread: what the window shows is handed over to every
// tick, reports come back to the UI thread one at a time, and stopping or
// closing never cuts a click in half nor lets one start after.

#include <gtest/gtest.h>

#include "pelorin_fixture.h"

namespace {

// A point typed in, and where its click lands.
struct FarPoint {
  const char *x, *y;
  const char *move;
};

class FarPoints : public PelorinTest {
protected:
  // Clicks every 10 ms while each point in turn is typed in.
  template <std::size_t N> void clickEach(const FarPoint (&cases)[N]) {
    prepare("0", "0", "10");
    window->click("Button3");
    for (const FarPoint &c : cases) {
      window->type("Edit_X", c.x);
      window->type("Edit_Y", c.y);
      platform.take();
      platform.advance(10);
      EXPECT_EQ(platform.take(), (Log{c.move, "down", "up"})) << c.x << "," << c.y;
    }
  }
};

TEST_F(PelorinTest, EachTickActsOnWhatTheWindowShowsNow) {
  prepare("1", "2", "100");
  window->click("Button3");
  platform.advance(100);
  EXPECT_EQ(takeClicksAndBoxes(), (Log{"move 1,2", "down", "up"}));

  window->type("Edit_X", "7");
  window->type("Edit_Y", "-8");
  platform.advance(100);
  EXPECT_EQ(platform.take(), (Log{"move 7,-8", "down", "up"}));

  window->click("RadioButton_C2");
  platform.advance(200);
  EXPECT_EQ(platform.take(), (Log{"move 7,-8", "down", "up", "sleep 100", "down", "up"}));

  form->RadioButton_C1.SetChecked(true); // by the program, not the user
  platform.advance(100);
  EXPECT_EQ(platform.take(), (Log{"move 7,-8", "down", "up"}));
}

TEST_F(FarPoints, StopAtTheScreenEdge) {
  platform.screen = {-1920, 0, 2560, 1440};
  const FarPoint cases[] = {
      {"40000", "100", "move 2559,100"},           {"-65436", "100", "move -1920,100"},
      {"100", "65636", "move 100,1439"},           {"-1", "-1", "move -1,0"},
      {"$7FFFFFFF", "-2147483648", "move 2559,0"}, {"-1920", "1439", "move -1920,1439"},
  };
  clickEach(cases);
}

// Monitors of different sizes: a far point goes to the nearest pixel of the
// nearest monitor, never into the gap beside the smaller one (where the
// desktop would place no pointer), and nothing is reported as blocked.
TEST_F(FarPoints, StopOnTheNearestMonitor) {
  platform.screen = {-1280, -200, 1920, 1080};
  platform.monitors = {{0, 0, 1920, 1080}, {-1280, -200, 0, 520}};
  const FarPoint cases[] = {
      {"-10", "900", "move 0,900"},        {"-1000", "530", "move -1000,519"}, {"1000", "-20", "move 1000,0"},
      {"-5000", "9999", "move -1280,519"}, {"9999", "-9999", "move 1919,0"},   {"-5", "-200", "move -5,-200"},
  };
  clickEach(cases);
}

TEST_F(PelorinTest, ABadTextIsReportedOnceAndHoldsTicksUntilTheReportCloses) {
  prepare("bad", "2", "10");
  window->click("Button3");
  int reports = 0;
  platform.whileModal = [&](const std::string &box) {
    ++reports;
    EXPECT_EQ(box, "error Pelorin|'bad' is not a valid integer value.");
    platform.take();
    platform.advance(200); // 20 deadlines pass while the report is open
    EXPECT_TRUE(platform.take().empty()) << "no tick while the report is open";
    window->type("Edit_X", "5"); // mended before the report is closed
  };
  platform.advance(10);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(platform.maxOpenBoxes, 1);
  // Once closed, one late tick at once acts on the mended text, then the
  // schedule goes on.
  EXPECT_EQ(platform.take(), (Log{"move 5,2", "down", "up"}));
  platform.advance(10);
  EXPECT_EQ(platform.take(), (Log{"move 5,2", "down", "up"}));
}

TEST_F(PelorinTest, CtrlADuringADoubleClicksPauseLetsItsSecondClickEndAndNothingAfter) {
  prepare("3", "4", "50");
  window->click("RadioButton_C2");
  window->click("Button3");
  platform.advance(60);
  ASSERT_EQ(takeClicksAndBoxes(), (Log{"move 3,4", "down", "up", "sleep 100"}));
  window->pressKey(kit::kModControl, kit::kKeyA);
  EXPECT_TRUE(clickingIdle()) << "the window's state changes at once";
  platform.advance(1000);
  EXPECT_EQ(takeClicksAndBoxes(), (Log{"down", "up"})) << "the click under way ends; none starts";
}

TEST_F(PelorinTest, ClosingJoinsTheClickThreadWhileItWaits) {
  prepare("3", "4", "1");
  window->click("Button3");
  platform.advance(5);
  EXPECT_EQ(platform.workers(), 1u);
  app->DestroyForms();
  EXPECT_EQ(platform.workers(), 0u);
  platform.take();
  platform.advance(100);
  EXPECT_TRUE(platform.take().empty());
}

} // namespace

namespace {

TEST_F(PelorinTest, ClicksThatCannotLandAreReportedOncePerStartAndClickingGoesOn) {
  prepare("3", "4", "10");
  platform.clicksLand = false;
  window->click("Button3");
  platform.advance(50);
  const Log log = platform.take();
  EXPECT_EQ(count(log, "error Pelorin|" + std::string(pelorin::texts::kClicksBlocked)), 1) << "once";
  EXPECT_GE(count(log, "down"), 4) << "clicking goes on";
  window->pressKey(kit::kModControl, kit::kKeyA);
  window->click("Button3"); // a new start
  platform.advance(50);
  EXPECT_EQ(count(platform.take(), "error Pelorin|" + std::string(pelorin::texts::kClicksBlocked)), 1)
      << "again once for the new start";
  platform.clicksLand = true;
  window->pressKey(kit::kModControl, kit::kKeyA);
  window->click("Button3");
  platform.advance(50);
  EXPECT_EQ(count(platform.take(), "error Pelorin|" + std::string(pelorin::texts::kClicksBlocked)), 0);
}

// A quick restart while a tick of the earlier start is still under way: that
// tick ends late and finds its clicks blocked, but the new start still says
// so once.
TEST_F(PelorinTest, ARestartDuringADoubleClicksPauseStillReportsBlockedClicksOnce) {
  const std::string blocked = "error Pelorin|" + std::string(pelorin::texts::kClicksBlocked);
  prepare("3", "4", "300");
  platform.clicksLand = false;
  window->click("RadioButton_C2");
  window->click("Button3");
  platform.advance(450);
  ASSERT_EQ(count(platform.take(), blocked), 1) << "the first start says so";
  platform.advance(200); // the second tick is in its pause
  ASSERT_EQ(platform.log.back(), "sleep 100");
  window->pressKey(kit::kModControl, kit::kKeyA);
  window->click("Button3");
  platform.advance(1300);
  const Log log = platform.take();
  EXPECT_EQ(count(log, "down"), 2 + 4 * 2) << "the pause's click, then four double clicks";
  EXPECT_EQ(count(log, blocked), 1) << "once for the new start";
}

} // namespace

namespace {

TEST_F(PelorinTest, AReportStillOnItsWayWhenCtrlAComesIsNotShown) {
  prepare("bad", "2", "10");
  window->click("Button3");
  platform.holdPosted = true; // the UI thread is busy when the tick fails
  platform.advance(10);
  EXPECT_TRUE(takeClicksAndBoxes().empty());
  window->pressKey(kit::kModControl, kit::kKeyA);
  platform.holdPosted = false;
  platform.runPosted();
  EXPECT_TRUE(takeClicksAndBoxes().empty()) << "a report of a stopped run";
  // A new start reports again.
  window->click("Button3");
  platform.advance(10);
  EXPECT_EQ(takeClicksAndBoxes(), (Log{"error Pelorin|'bad' is not a valid integer value."}));
}

} // namespace
