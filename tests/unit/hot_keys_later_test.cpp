// Keys on a desktop that answers later (the GlobalShortcuts portal): the
// window asks, goes on at once, and says what the answer means only when
// it comes: a refusal as the key held elsewhere, a key the user did not
// give and a desktop without keys as the commands to bind, a failure or
// silence not at all.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "pelorin_fixture.h"

namespace {

class KeysAnsweredLater : public PelorinTest {
protected:
  void SetUp() override {
    platform.keysAnswerLater = true;
    start();
    for (const std::string &e : platform.take()) {
      if (e.rfind("notice ", 0) == 0) saidAtStart.push_back(e);
    }
  }
  void startClicking() {
    window->type("EditClickTime", "100");
    window->click("Button3");
    ASSERT_FALSE(clickingIdle());
  }
  Log saidAtStart;
};

struct LaterCase {
  const char *name;
  bool stopKey; // Ctrl+A while clicking; otherwise Enter from start-up
  kit::HotKeyOutcome outcome;
  const char *notice; // null: nothing said
};

void PrintTo(const LaterCase &c, std::ostream *os) { *os << c.name; }

class KeyAnsweredLater : public KeysAnsweredLater, public ::testing::WithParamInterface<LaterCase> {};

TEST_P(KeyAnsweredLater, SaysWhatTheAnswerMeansAndTheKeyWorksOnlyWhenTaken) {
  const LaterCase &c = GetParam();
  EXPECT_EQ(saidAtStart, Log{}) << "nothing is said before the desktop answers";
  if (c.stopKey) {
    ASSERT_TRUE(window->settleHotKey(kit::kModNone, kit::kKeyReturn, kit::HotKeyOutcome::Taken));
    startClicking();
    EXPECT_EQ(takeClicksAndBoxes(), Log{}) << "Ctrl+A asked for is not held elsewhere";
  }
  const std::uint32_t mods = c.stopKey ? kit::kModControl : kit::kModNone;
  const std::uint32_t key = c.stopKey ? kit::kKeyA : kit::kKeyReturn;
  ASSERT_TRUE(window->settleHotKey(mods, key, c.outcome));
  EXPECT_EQ(takeClicksAndBoxes(), c.notice ? Log{"notice Pelorin|" + std::string(c.notice)} : Log{});

  window->pressKey(mods, key);
  const bool acted = c.stopKey ? clickingIdle() : !form->TimerGetXY.Enabled();
  EXPECT_EQ(acted, c.outcome == kit::HotKeyOutcome::Taken);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, KeyAnsweredLater,
    ::testing::Values(
        LaterCase{"EnterTaken", false, kit::HotKeyOutcome::Taken, nullptr},
        LaterCase{"EnterRefused", false, kit::HotKeyOutcome::Refused, pelorin::texts::kFixKeyHeldElsewhere},
        LaterCase{"EnterDeclined", false, kit::HotKeyOutcome::Declined, pelorin::texts::kBindFixKeyYourself},
        LaterCase{"EnterFailed", false, kit::HotKeyOutcome::Failed, nullptr},
        LaterCase{"EnterUnavailable", false, kit::HotKeyOutcome::Unavailable, pelorin::texts::kBindKeysYourself},
        LaterCase{"CtrlATaken", true, kit::HotKeyOutcome::Taken, nullptr},
        LaterCase{"CtrlARefused", true, kit::HotKeyOutcome::Refused, pelorin::texts::kStopKeyHeldElsewhere},
        LaterCase{"CtrlADeclined", true, kit::HotKeyOutcome::Declined, pelorin::texts::kBindStopKeyYourself},
        LaterCase{"CtrlAFailed", true, kit::HotKeyOutcome::Failed, nullptr},
        LaterCase{"CtrlAUnavailable", true, kit::HotKeyOutcome::Unavailable, pelorin::texts::kBindStopKeyYourself}),
    [](const auto &param) { return std::string(param.param.name); });

// A desktop found without keys is said once; the keys asked for later are
// then no longer said to be held elsewhere.
TEST_F(KeysAnsweredLater, NoKeysIsSaidOnce) {
  ASSERT_TRUE(window->settleHotKey(kit::kModNone, kit::kKeyReturn, kit::HotKeyOutcome::Unavailable));
  EXPECT_EQ(platform.take(), Log{"notice Pelorin|" + std::string(pelorin::texts::kBindKeysYourself)});
  startClicking();
  ASSERT_TRUE(window->settleHotKey(kit::kModControl, kit::kKeyA, kit::HotKeyOutcome::Unavailable));
  EXPECT_EQ(takeClicksAndBoxes(), Log{});
}

// Found without keys later, the notice asks only for what the user has not
// bound yet.
struct BoundCase {
  const char *name;
  bool fixBound, stopBound;
  const char *notice; // null: nothing said
};
void PrintTo(const BoundCase &c, std::ostream *os) { *os << c.name; }

class NoKeysAfterAll : public PelorinTest, public ::testing::WithParamInterface<BoundCase> {
protected:
  void SetUp() override {}
};

TEST_P(NoKeysAfterAll, TheNoticeAsksOnlyForWhatIsNotBound) {
  const BoundCase &c = GetParam();
  platform.keysAnswerLater = true;
  platform.desktopReach.fixBound = c.fixBound;
  platform.desktopReach.stopBound = c.stopBound;
  start();
  platform.take();
  ASSERT_TRUE(window->settleHotKey(kit::kModNone, kit::kKeyReturn, kit::HotKeyOutcome::Unavailable));
  EXPECT_EQ(platform.take(), c.notice ? Log{"notice Pelorin|" + std::string(c.notice)} : Log{});
}

INSTANTIATE_TEST_SUITE_P(Bindings, NoKeysAfterAll,
                         ::testing::Values(BoundCase{"StopBound", false, true, pelorin::texts::kBindFixKeyYourself},
                                           BoundCase{"FixBound", true, false, pelorin::texts::kBindStopKeyYourself},
                                           BoundCase{"BothBound", true, true, nullptr}),
                         [](const auto &param) { return std::string(param.param.name); });

// A key the user did not give (the desktop asked): its command is asked to
// be bound, unless it is bound already.
TEST_P(NoKeysAfterAll, AKeyNotGivenAsksOnlyForItsCommandIfNotBound) {
  const BoundCase &c = GetParam();
  platform.keysAnswerLater = true;
  platform.desktopReach.fixBound = c.fixBound;
  platform.desktopReach.stopBound = c.stopBound;
  start();
  platform.take();
  ASSERT_TRUE(window->settleHotKey(kit::kModNone, kit::kKeyReturn, kit::HotKeyOutcome::Declined));
  window->type("EditClickTime", "100");
  window->click("Button3");
  ASSERT_TRUE(window->settleHotKey(kit::kModControl, kit::kKeyA, kit::HotKeyOutcome::Declined));
  Log said;
  for (const std::string &e : platform.take()) {
    if (e.rfind("notice ", 0) == 0) said.push_back(e);
  }
  Log expected;
  if (!c.fixBound) expected.push_back("notice Pelorin|" + std::string(pelorin::texts::kBindFixKeyYourself));
  if (!c.stopBound) expected.push_back("notice Pelorin|" + std::string(pelorin::texts::kBindStopKeyYourself));
  EXPECT_EQ(said, expected);
}

// An answer for a key the window gave back meanwhile (clicking stopped,
// the point fixed) says nothing and changes nothing.
TEST_F(KeysAnsweredLater, AnAnswerForAKeyGivenBackSaysNothing) {
  window->pressKey(kit::kModNone, kit::kKeyReturn); // not taken yet: nothing
  form->FixPoint();
  startClicking();
  form->StopClicking();
  platform.take();
  form->WMHotKeySettled(form->HotKeyAtoms[pelorin::HotKeyTable::kFixPointSlot], kit::HotKeyOutcome::Refused);
  form->WMHotKeySettled(form->HotKeyAtoms[pelorin::HotKeyTable::kStopSlot], kit::HotKeyOutcome::Refused);
  EXPECT_EQ(platform.take(), Log{});
}

} // namespace
