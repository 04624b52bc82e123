// Desktops that limit what a program may do (Wayland compositors and their
// portals): consent before clicking, an input session that ends, no
// system-wide keys, a pointer the program cannot see. The real window on the
// fake platform.

#include <gtest/gtest.h>

#include <ostream>

#include "app/command_line.h"
#include "clicker/click_controller.h"
#include "pelorin_fixture.h"
#include "ui/form1_desc.h"

namespace {

using kit::InputAccess;

const std::string kNotAllowed = "error Pelorin|" + std::string(pelorin::texts::kClicksNotAllowed);
const std::string kEnded = "error Pelorin|" + std::string(pelorin::texts::kInputSessionEnded);

class ConsentTest : public PelorinTest {
protected:
  void SetUp() override {
    platform.consentNeeded = true;
    start();
    prepare("3", "4", "10");
  }
};

TEST_F(ConsentTest, AskedAtTheFirstStartOnlyAndKeptForLaterStarts) {
  platform.advance(100);
  EXPECT_EQ(platform.consentRequests, 0) << "not asked at launch";
  window->click("Button3");
  platform.advance(30);
  EXPECT_EQ(platform.consentRequests, 1);
  EXPECT_EQ(count(platform.take(), "down"), 3);
  window->pressKey(kit::kModControl, kit::kKeyA);
  window->click("Button3");
  platform.advance(30);
  EXPECT_EQ(platform.consentRequests, 1) << "the session is kept";
  EXPECT_EQ(count(platform.take(), "down"), 3);
}

struct RefusalCase {
  const char *name;
  InputAccess answer;
  const std::string *report;
  kit::InputFailure kind = kit::InputFailure::Unknown;
};

class ConsentRefusedTest : public ConsentTest, public ::testing::WithParamInterface<RefusalCase> {};

// A refused (or dismissed) consent, a session that is gone before it
// starts, or a desktop that could not be asked (its own words shown, or
// what stands in the way where its answer tells): a report, nothing
// clicked, clicking stopped; the next start asks again.
TEST_P(ConsentRefusedTest, ReportsOnceClicksNothingStopsAndTheNextStartAsksAgain) {
  platform.consentAnswer = GetParam().answer;
  platform.consentFailure = "No such interface";
  platform.consentFailureKind = GetParam().kind;
  window->click("Button3");
  platform.advance(100);
  const Log log = takeClicksAndBoxes();
  EXPECT_EQ(log, Log{"error Pelorin|" + *GetParam().report}) << "one report, no move, no click";
  EXPECT_TRUE(clickingIdle()) << "clicking stopped";
  EXPECT_EQ(platform.hotKeyRegistrations(), 0u) << "Ctrl+A given back";

  platform.consentAnswer = InputAccess::Granted;
  window->click("Button3");
  platform.advance(20);
  EXPECT_EQ(platform.consentRequests, 2) << "asked again";
  EXPECT_EQ(takeClicksAndBoxes(), (Log{"move 3,4", "down", "up", "move 3,4", "down", "up"}));
}

const std::string kNotAllowedText = pelorin::texts::kClicksNotAllowed;
const std::string kEndedText = pelorin::texts::kInputSessionEnded;
const std::string kNotAskedText = pelorin::texts::ClicksNotAsked(kit::InputFailure::Unknown, "No such interface");
const std::string kNoScreenSharingText =
    pelorin::texts::ClicksNotAsked(kit::InputFailure::NoScreenSharing, "No such interface");
INSTANTIATE_TEST_SUITE_P(Answers, ConsentRefusedTest,
                         ::testing::Values(RefusalCase{"Refused", InputAccess::Refused, &kNotAllowedText},
                                           RefusalCase{"SessionGone", InputAccess::Ended, &kEndedText},
                                           RefusalCase{"NotAsked", InputAccess::Failed, &kNotAskedText},
                                           RefusalCase{"NoScreenSharing", InputAccess::Failed, &kNoScreenSharingText,
                                                       kit::InputFailure::NoScreenSharing}),
                         [](const auto &param) { return std::string(param.param.name); });

// The desktop's input session ends while clicking (the portal went away):
// clicking stops with a report and nothing lands anywhere after.
TEST_F(ConsentTest, ASessionEndingMidRunStopsClickingWithAReport) {
  window->click("RadioButton_C2");
  window->click("Button3");
  platform.advance(10);
  ASSERT_EQ(count(platform.take(), "down"), 1) << "the first click of a double click";
  platform.endInputSession(); // during the pause
  platform.advance(500);
  EXPECT_EQ(takeClicksAndBoxes(), Log{kEnded});
  EXPECT_TRUE(clickingIdle());

  window->click("Button3");
  platform.advance(115);
  EXPECT_EQ(platform.consentRequests, 2) << "the next start asks again";
  EXPECT_EQ(count(platform.take(), "down"), 2);
}

// The move must land before anything is clicked: otherwise the click would
// go wherever the pointer happens to be.
TEST(ClickTick, NothingIsClickedWhenTheMoveDidNotLand) {
  struct RefusedMoves final : kit::Injector {
    kit::Rect screen() override { return {0, 0, 100, 100}; }
    bool moveTo(kit::Point) override { return false; }
    bool click(kit::MouseButton) override {
      ++clicks;
      return true;
    }
    bool press(kit::MouseButton) override { return click(kit::MouseButton::Left); }
    bool release(kit::MouseButton) override { return true; }
    void sleep(std::uint32_t) override {}
    int clicks = 0;
  } input;
  EXPECT_FALSE(pelorin::ClickTick(input, {"1", "2", true, false}));
  EXPECT_FALSE(pelorin::ClickTick(input, {"1", "2", false, true}));
  EXPECT_EQ(input.clicks, 0);
}

class ReachTest : public PelorinTest {
protected:
  void SetUp() override {}
  void startWith(kit::DesktopReach reach) {
    platform.desktopReach = reach;
    // Such a desktop refuses every system-wide key.
    if (!reach.globalKeys) platform.heldElsewhere = {kit::kKeyReturn, kit::kKeyA | kit::kModControl << 16};
    start();
  }
  // What was shown in boxes since the last call.
  Log takeBoxes() {
    Log log = platform.take();
    std::erase_if(log, [](const std::string &e) { return e.rfind("notice ", 0) != 0 && e.rfind("error ", 0) != 0; });
    return log;
  }
};

TEST_F(ReachTest, WithoutSystemWideKeysTheUserIsToldOnceWhatToBind) {
  startWith({.pointerVisible = true, .globalKeys = false});
  EXPECT_EQ(takeBoxes(), Log{"notice Pelorin|" + std::string(pelorin::texts::kBindKeysYourself)});
  ASSERT_TRUE(window->receiveCommand(pelorin::kFixCommand));
  EXPECT_FALSE(form->TimerGetXY.Enabled()) << "the command fixes the point";
  window->type("Edit_X", "3");
  window->type("EditClickTime", "10");
  window->click("Button3");
  platform.advance(20);
  EXPECT_EQ(takeClicksAndBoxes(), (Log{"move 3,0", "down", "up", "move 3,0", "down", "up"}))
      << "clicks, and no Ctrl+A notice";
}

// A window that other processes cannot reach (its command channel could
// not be opened) says so once; the command line finds no copy.
TEST_F(ReachTest, AWindowTheCommandLineCannotReachSaysSoOnce) {
  platform.windowsTakeCommands = false;
  start();
  EXPECT_EQ(takeBoxes(), Log{"notice Pelorin|" + std::string(pelorin::texts::kCommandsUnreachable)});
  EXPECT_EQ(pelorin::RunCommand(pelorin::CommandLine{pelorin::Action::Stop, {}, {}}, platform, "pelorin").exitCode,
            pelorin::kExitNoneReached);
  window->type("Edit_X", "3");
  window->type("EditClickTime", "10");
  window->click("Button3");
  platform.advance(20);
  window->pressKey(kit::kModControl, kit::kKeyA);
  EXPECT_TRUE(takeBoxes().empty()) << "said once";
}

TEST_F(ReachTest, AWindowTheCommandLineReachesSaysNothingOfIt) {
  start();
  EXPECT_TRUE(takeBoxes().empty());
}

struct BindCase {
  const char *name;
  bool enterTaken; // the desktop still lets the window take Enter (wlroots, while tracking)
  bool fixBound, stopBound;
  const char *notice; // nullptr: none
};

void PrintTo(const BindCase &c, std::ostream *os) { *os << c.name; }

class BindNoticeTest : public ReachTest, public ::testing::WithParamInterface<BindCase> {};

// Without system-wide keys the start-up notice names only what is left to
// bind, and none shows when everything is bound where we could read it.
TEST_P(BindNoticeTest, NamesOnlyTheCommandsLeftToBindOnce) {
  const BindCase &c = GetParam();
  platform.desktopReach = {
      .pointerVisible = true, .globalKeys = false, .fixBound = c.fixBound, .stopBound = c.stopBound};
  platform.heldElsewhere = {kit::kKeyA | kit::kModControl << 16};
  if (!c.enterTaken) platform.heldElsewhere.insert(kit::kKeyReturn);
  start();
  EXPECT_EQ(takeBoxes(), c.notice ? Log{"notice Pelorin|" + std::string(c.notice)} : Log{});
  // Enter, where taken, fixes the point as on every desktop.
  if (c.enterTaken) {
    window->pressKey(kit::kModNone, kit::kKeyReturn);
    EXPECT_FALSE(form->TimerGetXY.Enabled());
  }
  window->type("Edit_X", "3");
  window->type("EditClickTime", "10");
  window->click("Button3");
  platform.advance(20);
  EXPECT_TRUE(takeBoxes().empty()) << "said once, and no Ctrl+A notice when clicking starts";
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, BindNoticeTest,
    ::testing::Values(BindCase{"NothingBound", false, false, false, pelorin::texts::kBindKeysYourself},
                      BindCase{"EnterOnTheOverlay", true, false, false, pelorin::texts::kBindStopKeyYourself},
                      BindCase{"EnterOnTheOverlayStopBound", true, false, true, nullptr},
                      BindCase{"StopBound", false, false, true, pelorin::texts::kBindFixKeyYourself},
                      BindCase{"FixBound", false, true, false, pelorin::texts::kBindStopKeyYourself},
                      BindCase{"BothBound", false, true, true, nullptr}),
    [](const auto &param) { return std::string(param.param.name); });

// Known at start-up or found only later (a desktop that answers after the
// window shows), a hidden pointer is said once.
class HiddenPointer : public ReachTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HiddenPointer, IsSaidOnceAndTheFieldsKeepWhatIsTyped) {
  const bool atStart = GetParam();
  platform.pointerReadable = false;
  platform.pointerLost = atStart ? kit::PointerLoss::NotLost : kit::PointerLoss::Hidden;
  startWith({.pointerVisible = !atStart, .globalKeys = true});
  const Log said{"notice Pelorin|" + std::string(pelorin::texts::kPointerHidden)};
  if (atStart) {
    EXPECT_EQ(takeBoxes(), said);
    platform.pointerLost = kit::PointerLoss::Hidden; // the desktop tells it too
  }
  window->type("Edit_X", "12");
  platform.pointer = {40, 50};
  platform.advance(300);
  EXPECT_EQ(form->Edit_X.Text(), "12");
  EXPECT_EQ(takeBoxes(), atStart ? Log{} : said);
  platform.advance(1000);
  EXPECT_TRUE(takeBoxes().empty()) << "said once";
}

INSTANTIATE_TEST_SUITE_P(When, HiddenPointer, ::testing::Bool(),
                         [](const auto &param) { return std::string(param.param ? "AtStartUp" : "FoundLater"); });

// A desktop that must show something to see the pointer shows it only while
// the program tracks it.
TEST_F(ReachTest, ThePointerIsWatchedOnlyWhileTracking) {
  startWith({});
  EXPECT_TRUE(platform.watchingPointer);
  ASSERT_TRUE(window->receiveCommand(pelorin::kFixCommand));
  EXPECT_FALSE(platform.watchingPointer);
}

TEST(DesktopTexts, TheStopNoticeNamesOnlyTheStopCommand) {
  const std::string text = pelorin::texts::kBindStopKeyYourself;
  EXPECT_NE(text.find("exec pelorin --stop"), std::string::npos);
  EXPECT_EQ(text.find("pelorin --fix"), std::string::npos);
}

// The desktop's way of showing the pointer ends while the fields follow it:
// each loss is said once, the fields keep the last position, and a loss
// after the pointer came back is said again; once the point is fixed,
// nothing more is said.
TEST_F(ReachTest, ALostPointerIsSaidOncePerLossWhileTracking) {
  using kit::PointerLoss;
  const auto notice = [](PointerLoss why) { return "notice Pelorin|" + std::string(pelorin::texts::PointerLost(why)); };
  startWith({});
  platform.pointer = {40, 50};
  platform.advance(100);
  ASSERT_EQ(form->Edit_X.Text(), "40");

  platform.pointerLost = PointerLoss::Failed;
  platform.pointerReadable = false;
  platform.pointer = {1, 2};
  platform.advance(100);
  EXPECT_EQ(takeBoxes(), Log{notice(PointerLoss::Failed)});
  platform.advance(2000);
  EXPECT_TRUE(takeBoxes().empty()) << "said once while it stays lost";
  EXPECT_EQ(form->Edit_X.Text(), "40") << "the fields keep the last position";

  // Set up again: the fields follow, and a later loss is said again.
  platform.pointerLost = PointerLoss::NotLost;
  platform.pointerReadable = true;
  platform.advance(100);
  EXPECT_EQ(form->Edit_X.Text(), "1");
  EXPECT_TRUE(takeBoxes().empty());
  platform.pointerLost = PointerLoss::Stopped;
  platform.advance(100);
  EXPECT_EQ(takeBoxes(), Log{notice(PointerLoss::Stopped)});
  platform.pointerLost = PointerLoss::Refused;
  platform.advance(300);
  EXPECT_EQ(takeBoxes(), Log{notice(PointerLoss::Refused)}) << "another reason is said too";

  platform.pointerLost = PointerLoss::NotLost;
  platform.advance(100);
  ASSERT_TRUE(window->receiveCommand(pelorin::kFixCommand));
  platform.pointerLost = PointerLoss::Failed;
  platform.advance(1000);
  EXPECT_TRUE(takeBoxes().empty()) << "nothing once the point is fixed";
}

TEST(DesktopTexts, TheBindNoticeNamesBothCommandsAndTheLinesForSwayAndGnome) {
  const std::string text = pelorin::texts::kBindKeysYourself;
  for (const char *part : {"pelorin --fix", "pelorin --stop", "bindsym", "exec pelorin --fix", "exec pelorin --stop",
                           "GNOME", "Custom Shortcuts"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

} // namespace
