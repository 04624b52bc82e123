// The click controller: the real handlers of the main window against the
// fake platform (clock, pointer, injector, boxes).

#include <gtest/gtest.h>

#include "pelorin_fixture.h"

namespace {

TEST_F(PelorinTest, StartsTrackingAndIdle) {
  EXPECT_TRUE(window->visible());
  EXPECT_EQ(form->Edit_X.Text(), "0");
  EXPECT_EQ(form->EditClickTime.Text(), "1000");
  EXPECT_TRUE(form->RadioButton_C1.Checked());
  EXPECT_FALSE(form->RadioButton_C2.Checked());
  EXPECT_TRUE(form->TimerGetXY.Enabled());
  EXPECT_EQ(form->TimerGetXY.Interval(), 100u);
  EXPECT_TRUE(clickingIdle());
}

// The counters are read after the first tracking tick has filled the fields. The ten ticks in the
// next 1000 ms must then add neither a write nor a read.
TEST_F(PelorinTest, TrackingAStillPointerAsksTheWindowNothing) {
  platform.pointer = {321, 654};
  platform.advance(100);
  EXPECT_EQ(form->Edit_Y.Text(), "654");
  const int writes = window->setTextCount, reads = window->textReadCount;
  platform.advance(1000);
  EXPECT_EQ(window->setTextCount, writes);
  EXPECT_EQ(window->textReadCount, reads) << "the fields hold what tracking set, and nothing changed them since";

  // Typing raises a change from the window's side, so the next tick must notice it although the
  // pointer has not moved.
  window->type("Edit_Y", "typed");
  platform.advance(100);
  EXPECT_EQ(form->Edit_Y.Text(), "654") << "a change told by the window is seen";
}

TEST_F(PelorinTest, TrackingWritesThePointerEvery100msAndOnlyChangedTexts) {
  platform.pointer = {-200, 45};
  // 99 ms and then 1 ms pin the first tick to exactly 100 ms.
  platform.advance(99);
  EXPECT_EQ(form->Edit_X.Text(), "0");
  platform.advance(1);
  EXPECT_EQ(form->Edit_X.Text(), "-200");
  EXPECT_EQ(form->Edit_Y.Text(), "45");

  const int writes = window->setTextCount;
  platform.advance(500);
  EXPECT_EQ(window->setTextCount, writes) << "same texts are not written again";

  // The pointer is still at -200, so tracking has to compare with the field's present text and not
  // just with the last position it saw.
  window->type("Edit_X", "typed");
  platform.advance(100);
  EXPECT_EQ(form->Edit_X.Text(), "-200") << "tracking overwrites typed text";

  // The position changes too; a tick that ignored the failed read would write 5 and be caught.
  platform.pointerReadable = false;
  platform.pointer = {5, 5};
  platform.advance(300);
  EXPECT_EQ(form->Edit_X.Text(), "-200") << "an unreadable pointer leaves the fields as they are";
}

// The click uses a mix: X is the typed 77, while Y is still the 20 that tracking wrote before the
// point was fixed. The later pointer position 300,400 must appear nowhere.
TEST_F(PelorinTest, FixingThePointStopsTrackingForGoodAndTypedValuesAreUsed) {
  platform.pointer = {10, 20};
  platform.advance(100);
  form->FixPoint();
  platform.pointer = {300, 400};
  platform.advance(1000);
  EXPECT_EQ(form->Edit_X.Text(), "10");
  window->type("Edit_X", "77");
  window->type("EditClickTime", "50");
  window->click("Button3");
  platform.take();
  platform.advance(50);
  EXPECT_EQ(platform.take(), (Log{"move 77,20", "down", "up"}));
  EXPECT_EQ(form->Edit_X.Text(), "77");
}

// One row of input texts and the notice expected for them; name becomes the suffix of the
// generated test's name.
struct EmptyCase {
  const char *name;
  const char *x, *y, *period, *notice;
};

class EmptyFieldTest : public PelorinTest, public ::testing::WithParamInterface<EmptyCase> {};

// With all three fields empty the point notice is the one shown, so the point is checked before
// the period. The 5000 ms afterwards would reveal a timer that had been started anyway.
TEST_P(EmptyFieldTest, ShowsItsNoticeAndTouchesNoTimer) {
  const EmptyCase &c = GetParam();
  prepare(c.x, c.y, c.period);
  window->click("Button3");
  EXPECT_EQ(platform.take(), (Log{std::string("notice Pelorin|") + c.notice}));
  EXPECT_TRUE(clickingIdle());
  platform.advance(5000);
  EXPECT_EQ(count(platform.take(), "down"), 0);
}

INSTANTIATE_TEST_SUITE_P(Fields, EmptyFieldTest,
                         ::testing::Values(EmptyCase{"NoX", "", "5", "100", pelorin::texts::kSetPoint},
                                           EmptyCase{"NoY", "5", "", "100", pelorin::texts::kSetPoint},
                                           EmptyCase{"Nothing", "", "", "", pelorin::texts::kSetPoint},
                                           EmptyCase{"NoPeriod", "5", "5", "", pelorin::texts::kSetPeriod}),
                         [](const auto &param) { return std::string(param.param.name); });

// An unreadable period leaves the timer enabled with whatever interval it had. On the first start
// that is 0, which never ticks; after a good start it is 500, so the next 1000 ms bring two
// clicks.
TEST_F(PelorinTest, BadPeriodArmsTheTimerReportsAndKeepsTheInterval) {
  prepare("10", "20", "abc");
  window->click("Button3");
  EXPECT_EQ(takeClicksAndBoxes(), (Log{"error Pelorin|'abc' is not a valid integer value."}));
  EXPECT_TRUE(form->Timer_Click.Enabled());
  EXPECT_EQ(form->Timer_Click.Interval(), 0u);
  platform.advance(5000);
  EXPECT_EQ(count(platform.take(), "down"), 0) << "armed but silent";

  window->type("EditClickTime", "500");
  window->click("Button3");
  window->type("EditClickTime", "1x");
  window->click("Button3");
  // Empties the log of the second error report, so that the count below covers only the clicks
  // that follow.
  platform.take();
  EXPECT_EQ(form->Timer_Click.Interval(), 500u) << "a failed start while running keeps the period";
  platform.advance(1000);
  EXPECT_EQ(count(platform.take(), "down"), 2);
}

TEST_F(PelorinTest, PeriodZeroIsSilentThenAPeriodStartsClicking) {
  prepare("1", "2", "0");
  window->click("Button3");
  EXPECT_TRUE(form->Timer_Click.Enabled());
  platform.advance(3000);
  EXPECT_EQ(count(platform.take(), "down"), 0);

  window->type("EditClickTime", "500");
  window->click("Button3");
  // Ticks fall at 500, 1000 and 1500 ms; the next would be at 2000, beyond the 1600 advanced.
  platform.advance(1600);
  EXPECT_EQ(count(platform.take(), "down"), 3);
}

// The second press at 600 ms leaves the tick at 1000 ms in place. At 1600 ms the period becomes
// 500, so the next tick is due at 2100 ms; advancing 499 ms to 2099 also passes 2000 ms, where the
// old countdown would have clicked.
TEST_F(PelorinTest, StartWithTheSamePeriodKeepsTheCountdownANewOneRestartsIt) {
  prepare("1", "2", "1000");
  window->click("Button3");
  platform.advance(600);
  window->click("Button3");
  platform.advance(400);
  EXPECT_EQ(count(platform.take(), "down"), 1) << "tick at 1000 ms, not 1600 ms";

  platform.advance(600); // 1600 ms
  window->type("EditClickTime", "500");
  window->click("Button3");
  platform.advance(499);
  EXPECT_EQ(count(platform.take(), "down"), 0);
  platform.advance(1);
  EXPECT_EQ(count(platform.take(), "down"), 1);
}

TEST_F(PelorinTest, PeriodTakenBitForBit) {
  prepare("1", "2", "-1");
  window->click("Button3");
  // The signed -1 is kept as its 32-bit pattern, which reads as 4294967295 when unsigned.
  EXPECT_EQ(form->Timer_Click.Interval(), 4294967295u);
  // The $ prefix marks hexadecimal: FA is 15 * 16 + 10 = 250.
  window->type("EditClickTime", "$FA");
  window->click("Button3");
  EXPECT_EQ(form->Timer_Click.Interval(), 250u);
  window->type("EditClickTime", "   250");
  window->type("EditClickTime", "   100");
  window->click("Button3");
  EXPECT_EQ(form->Timer_Click.Interval(), 100u);
}

TEST_F(PelorinTest, SingleAndDoubleClickSequences) {
  prepare("-200", "300", "1000");
  window->click("Button3");
  platform.advance(1000);
  EXPECT_EQ(takeClicksAndBoxes(), (Log{"move -200,300", "down", "up"}));

  window->click("RadioButton_C2");
  EXPECT_FALSE(form->RadioButton_C1.Checked());
  platform.advance(1000);
  // A double click is split over time: the tick performs the first click and asks for a 100 ms
  // pause, and the second click follows when the pause ends, with no second move. Nothing may be
  // logged at 99 ms.
  EXPECT_EQ(platform.take(), (Log{"move -200,300", "down", "up", "sleep 100"})) << "the pause runs on";
  platform.advance(99);
  EXPECT_TRUE(platform.take().empty());
  platform.advance(1);
  EXPECT_EQ(platform.take(), (Log{"down", "up"}));
}

TEST_F(PelorinTest, CheckingAChoiceInCodeClearsTheOther) {
  form->RadioButton_C2.SetChecked(true);
  EXPECT_FALSE(form->RadioButton_C1.Checked());
  EXPECT_TRUE(form->RadioButton_C2.Checked());
}

// Both fields are bad, yet a tick reports only one: Y is read before X and its failure ends the
// tick. Once Y is mended, the next tick gets as far as X. The log never holds a move or a press,
// so both values are read before anything is injected.
TEST_F(PelorinTest, BadCoordinatesReportYFirstAndClickNothing) {
  prepare("abc", "xyz", "100");
  window->click("Button3");
  platform.advance(100);
  EXPECT_EQ(takeClicksAndBoxes(), (Log{"error Pelorin|'xyz' is not a valid integer value."}));
  window->type("Edit_Y", "5");
  platform.advance(100);
  EXPECT_EQ(platform.take(), (Log{"error Pelorin|'abc' is not a valid integer value."}));
  EXPECT_TRUE(form->Timer_Click.Enabled()) << "the timer keeps running";
}

// The point is not fixed here, so both timers fall due at the same 100 ms. The click sees 40,50
// only if the tracking tick runs before it.
TEST_F(PelorinTest, ClickingBeforeFixingFollowsThePointer) {
  window->type("EditClickTime", "100");
  window->click("Button3");
  platform.pointer = {40, 50};
  platform.advance(100);
  EXPECT_EQ(count(platform.take(), "move 40,50"), 1) << "tracking tick wrote the point first";
  platform.pointer = {60, 70};
  platform.advance(100);
  EXPECT_EQ(count(platform.take(), "move 60,70"), 1);
}

// The first click tick, at 1 ms, fails on "bad" and opens a report. While it is open the clock
// runs on 250 ms, which takes in the tracking ticks at 100 and 200 ms that replace the bad text
// with 9. The click ticks due meanwhile must open no second box, and after the report closes one
// more millisecond gives exactly one click.
TEST_F(PelorinTest, ClickTickReportsDoNotPileUpWhileTrackingGoesOn) {
  window->type("Edit_X", "bad");
  window->type("EditClickTime", "1");
  window->click("Button3");
  platform.pointer = {9, 9};
  int reports = 0;
  platform.whileModal = [&](const std::string &) {
    // Only the first report moves the clock; a nested one would be counted without advancing
    // again, so a failure cannot recurse.
    if (++reports == 1) platform.advance(250); // 250 click ticks fall due while the report is open
  };
  platform.advance(1);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(platform.maxOpenBoxes, 1);
  EXPECT_EQ(form->Edit_X.Text(), "9") << "tracking went on while the report was open";

  platform.whileModal = nullptr;
  platform.take();
  platform.advance(1);
  EXPECT_EQ(platform.take(), (Log{"move 9,9", "down", "up"}));
}

// Stopping must leave the same idle state as before the first start, and a new start needs no
// other preparation: with the fields unchanged, one period of 300 ms gives one click.
TEST_F(PelorinTest, StopClickingReturnsToIdleAndAStartBeginsAnew) {
  prepare("1", "2", "300");
  window->click("Button3");
  platform.advance(300);
  form->StopClicking();
  EXPECT_TRUE(clickingIdle());
  platform.take();
  platform.advance(3000);
  EXPECT_EQ(count(platform.take(), "down"), 0);
  window->click("Button3");
  platform.advance(300);
  EXPECT_EQ(count(platform.take(), "down"), 1);
}

// Each way of closing is tried on a running 10 ms timer. Clicks must cease as soon as the program
// is terminated, before the forms are destroyed; destroying them must then leave no timer running
// at all.
TEST_F(PelorinTest, ExitButtonAndCloseBoxEndTheProgramAndNothingIsClickedAfter) {
  for (const bool byButton : {true, false}) {
    SCOPED_TRACE(byButton ? "exit button" : "close box");
    prepare("1", "2", "10");
    window->click("Button3");
    platform.advance(10);
    if (byButton)
      window->click("Button4");
    else
      window->pressClose();
    EXPECT_TRUE(app->terminated());
    platform.take();
    // At a period of 10 ms, 1000 ms would hold about 100 clicks if the timer still acted.
    platform.advance(1000);
    EXPECT_EQ(count(platform.take(), "down"), 0) << "no tick once closing";
    app->DestroyForms();
    EXPECT_EQ(platform.runningTimers(), 0u);
    platform.take();
    platform.advance(1000);
    EXPECT_TRUE(platform.take().empty());
    // The first pass has destroyed its form, so the second needs a fresh start; after the last
    // pass none is needed.
    if (byButton) start();
  }
}

} // namespace
