// Faults injected through the fake backend: the program reports what it
// must, goes on, and never clicks once its window is gone.

#include <gtest/gtest.h>

#include "app/pelorin_main.h"
#include "pelorin_fixture.h"

namespace {

TEST_F(PelorinTest, NoTimerLeftIsReportedAndTheProgramGoesOn) {
  prepare("1", "2", "100");
  platform.timersLeft = 0;
  window->click("Button3");
  EXPECT_EQ(takeClicksAndBoxes(), (Log{"error Pelorin|Not enough timers available."}));
  platform.advance(1000);
  EXPECT_EQ(count(platform.take(), "down"), 0) << "that timer does not tick";

  platform.timersLeft = 5;
  window->type("EditClickTime", "200");
  window->click("Button3");
  platform.advance(400);
  EXPECT_EQ(count(platform.take(), "down"), 2) << "a later start works";
}

TEST_F(PelorinTest, NoTimerLeftAtStartUpLeavesTrackingOffButTheWindowUsable) {
  app->DestroyForms();
  platform.take();
  platform.timersLeft = 0;
  start();
  EXPECT_EQ(count(platform.take(), "error Pelorin|Not enough timers available."), 1);
  EXPECT_TRUE(window->visible());
  platform.timersLeft = 5;
  window->type("EditClickTime", "100");
  window->click("Button3");
  platform.advance(100);
  EXPECT_EQ(count(platform.take(), "down"), 1);
}

// The system refuses to announce the report a click tick raised (its
// queue is full): the report is announced again until it is taken, so it
// shows and clicking goes on once it is closed.
TEST_F(PelorinTest, AReportWhoseAnnouncementWasRefusedStillShows) {
  prepare("bad", "2", "10");
  platform.announcementsRefused = 3;
  window->click("Button3");
  int reports = 0;
  platform.whileModal = [&](const std::string &) {
    ++reports;
    window->type("Edit_X", "1");
  };
  platform.advance(200);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(platform.announcementsRefused, 0) << "announced again after each refusal";
  EXPECT_GE(count(platform.take(), "down"), 5) << "clicking goes on after the report";
}

// No window can be made: the program says so and ends, with nothing held.
TEST(NoWindow, TheProgramReportsItAndEndsWithExitCode1) {
  kit::fake::FakePlatform platform;
  platform.formsLeft = 0;
  EXPECT_EQ(pelorin::RunPelorin(platform), 1);
  EXPECT_EQ(platform.log.back(), "error Pelorin|Error creating window.");
  EXPECT_EQ(platform.liveAtoms(), 0u);
  EXPECT_EQ(platform.workers(), 0u);
}

enum class CloseDuring { DoubleClickPause, Notice, ErrorReport };

class CloseDuringTest : public PelorinTest, public ::testing::WithParamInterface<CloseDuring> {};

TEST_P(CloseDuringTest, NothingIsClickedAfterTheWindowIsGoneAndNothingStaysHeld) {
  prepare("5", "6", "50");
  switch (GetParam()) {
  case CloseDuring::DoubleClickPause:
    window->click("RadioButton_C2");
    window->click("Button3");
    platform.advance(60); // the first half of a double click, then its pause
    ASSERT_EQ(takeClicksAndBoxes(), (Log{"move 5,6", "down", "up", "sleep 100"}));
    window->pressClose();
    break;
  case CloseDuring::Notice:
    window->click("Button3"); // clicking runs
    window->type("EditClickTime", "");
    platform.whileModal = [&](const std::string &) {
      platform.advance(120);
      window->pressClose();
      platform.advance(500);
    };
    window->click("Button3");
    break;
  case CloseDuring::ErrorReport:
    window->type("Edit_X", "bad");
    window->click("Button3");
    platform.whileModal = [&](const std::string &) {
      platform.advance(120);
      window->pressClose();
      platform.advance(500);
    };
    platform.advance(50);
    break;
  }
  ASSERT_TRUE(app->terminated());
  platform.whileModal = nullptr;
  const Log before = platform.take();
  EXPECT_EQ(count(before, "down"), count(before, "up")) << "a press was left without its release";
  platform.advance(1000);
  // A double click under way ends with its second click; no tick starts.
  const Log afterClose = platform.take();
  EXPECT_EQ(count(afterClose, "move 5,6"), 0) << "no tick once closing";
  EXPECT_EQ(count(afterClose, "down"), GetParam() == CloseDuring::DoubleClickPause ? 1 : 0);
  // The loop has ended; the window goes, and nothing reaches the system
  // after it but the release of what it held.
  app->DestroyForms();
  EXPECT_EQ(platform.runningTimers(), 0u);
  EXPECT_EQ(platform.workers(), 0u) << "the click thread is joined";
  EXPECT_EQ(platform.hotKeyRegistrations(), 0u);
  EXPECT_EQ(platform.liveAtoms(), 0u);
  platform.take();
  platform.advance(1000);
  EXPECT_TRUE(platform.take().empty());
}

INSTANTIATE_TEST_SUITE_P(Moments, CloseDuringTest,
                         ::testing::Values(CloseDuring::DoubleClickPause, CloseDuring::Notice,
                                           CloseDuring::ErrorReport),
                         [](const auto &param) {
                           switch (param.param) {
                           case CloseDuring::DoubleClickPause: return std::string("DoubleClickPause");
                           case CloseDuring::Notice: return std::string("Notice");
                           default: return std::string("ErrorReport");
                           }
                         });

TEST_F(PelorinTest, ReleaseAfterFailedAtomsDeletesNothingTwice) {
  app->DestroyForms();
  platform.failingAtoms = {"3", "11"};
  start();
  EXPECT_EQ(form->HotKeyAtoms[3], 0u);
  app->DestroyForms();
  EXPECT_EQ(platform.liveAtoms(), 0u);
  EXPECT_EQ(platform.hotKeyRegistrations(), 0u);
}

} // namespace
