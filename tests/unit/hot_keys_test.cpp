// The hot-key table: creation and release order, and what each identifier
// does, against the fake platform.

#include <gtest/gtest.h>

#include <ostream>

#include "pelorin_fixture.h"

namespace {

using pelorin::HotKeyTable;

class HotKeyOrderTest : public ::testing::Test {
protected:
  kit::fake::FakePlatform platform;
};

TEST_F(HotKeyOrderTest, AcquireAndReleaseFollowTheSlotOrder) {
  kit::Application app(platform);
  app.SetTitle("Pelorin");
  auto &form = app.CreateForm<pelorin::TForm1>();
  const Log created = platform.take();
  Log expected;
  for (int i = 0; i < HotKeyTable::kSlots; ++i) expected.push_back("atom+ " + std::to_string(i));
  expected.push_back("register " + std::to_string(form.HotKeyAtoms[11]) + " 0 13");
  expected.push_back("register " + std::to_string(form.HotKeyAtoms[12]) + " 2 65");
  EXPECT_EQ(created, expected);

  Log releaseExpected;
  for (int i = 0; i < HotKeyTable::kSlots; ++i) {
    releaseExpected.push_back("unregister " + std::to_string(form.HotKeyAtoms[i]));
    releaseExpected.push_back("atom- " + std::to_string(form.HotKeyAtoms[i]));
  }
  app.DestroyForms();
  EXPECT_EQ(platform.take(), releaseExpected);
}

struct DispatchCase {
  const char *name;
  std::vector<std::string> failingAtoms;
  enum Id { Slot11, Slot12, Unknown, Zero } id;
  bool fixes, stops;
};

void PrintTo(const DispatchCase &c, std::ostream *os) { *os << c.name; }

class HotKeyDispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(HotKeyDispatchTest, ActsOnTheSlotsThatHoldTheIdentifier) {
  const DispatchCase &c = GetParam();
  kit::fake::FakePlatform platform;
  platform.failingAtoms.insert(c.failingAtoms.begin(), c.failingAtoms.end());
  kit::Application app(platform);
  auto &form = app.CreateForm<pelorin::TForm1>();
  form.Timer_Click.SetEnabled(true);
  form.Timer_Click.SetInterval(500);

  std::uint32_t id = 0;
  switch (c.id) {
  case DispatchCase::Slot11: id = form.HotKeyAtoms[11]; break;
  case DispatchCase::Slot12: id = form.HotKeyAtoms[12]; break;
  case DispatchCase::Unknown: id = 0xBEEF; break;
  case DispatchCase::Zero: id = 0; break;
  }
  form.WMHotKey(id);
  EXPECT_EQ(!form.TimerGetXY.Enabled(), c.fixes);
  EXPECT_EQ(!form.Timer_Click.Enabled() && form.Timer_Click.Interval() == 0, c.stops);
}

INSTANTIATE_TEST_SUITE_P(
    Identifiers, HotKeyDispatchTest,
    ::testing::Values(DispatchCase{"Enter", {}, DispatchCase::Slot11, true, false},
                      DispatchCase{"CtrlA", {}, DispatchCase::Slot12, false, true},
                      DispatchCase{"Unknown", {}, DispatchCase::Unknown, false, false},
                      DispatchCase{"ZeroWithAllAtoms", {}, DispatchCase::Zero, false, false},
                      DispatchCase{"ZeroWhenEnterAtomFailed", {"11"}, DispatchCase::Zero, true, false},
                      DispatchCase{"ZeroWhenBothAtomsFailed", {"11", "12"}, DispatchCase::Zero, true, true},
                      DispatchCase{"SlotZeroAtomFailedDoesNotMatter", {"0"}, DispatchCase::Slot12, false, true}),
    [](const auto &param) { return std::string(param.param.name); });

// A key another program holds is said once, right after the window shows,
// naming the key(s) and the other ways to stop; the order of registration
// is unchanged.
struct HeldCase {
  const char *name;
  std::vector<std::uint32_t> held; // vk | mods << 16
  const char *notice;              // null: none
};

void PrintTo(const HeldCase &c, std::ostream *os) { *os << c.name; }

class KeysHeldElsewhereTest : public ::testing::TestWithParam<HeldCase> {};

TEST_P(KeysHeldElsewhereTest, SaysSoOnceAfterTheWindowShows) {
  const HeldCase &c = GetParam();
  kit::fake::FakePlatform platform;
  platform.heldElsewhere.insert(c.held.begin(), c.held.end());
  std::vector<bool> visibleAtBox;
  platform.whileModal = [&](const std::string &) { visibleAtBox.push_back(platform.lastForm->visible()); };
  kit::Application app(platform);
  app.SetTitle(pelorin::texts::kTitle);
  auto &form = app.CreateForm<pelorin::TForm1>();
  Log created = platform.take();
  ASSERT_EQ(created.size(), HotKeyTable::kSlots + 2u);
  EXPECT_EQ(created[HotKeyTable::kSlots], "register " + std::to_string(form.HotKeyAtoms[11]) + " 0 13");
  EXPECT_EQ(created.back(), "register " + std::to_string(form.HotKeyAtoms[12]) + " 2 65");
  EXPECT_TRUE(visibleAtBox.empty()) << "nothing is said before the window shows";

  app.Run();
  const Log shown = platform.take();
  if (!c.notice) {
    EXPECT_EQ(shown, Log{});
  } else {
    EXPECT_EQ(shown, Log{"notice Pelorin|" + std::string(c.notice)});
    EXPECT_EQ(visibleAtBox, std::vector<bool>{true});
    const std::string text(c.notice);
    EXPECT_NE(text.find("退出程序"), std::string::npos) << "names the exit button";
    EXPECT_NE(text.find("关闭按钮"), std::string::npos) << "names the close box";
  }

  // The key that was taken still works.
  kit::fake::FakeForm &window = *platform.lastForm;
  form.Timer_Click.SetEnabled(true);
  form.Timer_Click.SetInterval(100);
  window.pressKey(kit::kModControl, kit::kKeyA);
  window.pressKey(kit::kModNone, kit::kKeyReturn);
  EXPECT_EQ(!form.Timer_Click.Enabled(), !platform.heldElsewhere.count(kit::kKeyA | kit::kModControl << 16));
  EXPECT_EQ(!form.TimerGetXY.Enabled(), !platform.heldElsewhere.count(kit::kKeyReturn));
  platform.take();
  window.pressKey(kit::kModNone, kit::kKeyReturn);
  EXPECT_EQ(platform.take(), Log{}) << "said once only";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeysHeldElsewhereTest,
    ::testing::Values(HeldCase{"None", {}, nullptr},
                      HeldCase{"Enter", {kit::kKeyReturn}, pelorin::texts::kFixKeyHeldElsewhere},
                      HeldCase{"CtrlA", {kit::kKeyA | kit::kModControl << 16}, pelorin::texts::kStopKeyHeldElsewhere},
                      HeldCase{"Both",
                               {kit::kKeyReturn, kit::kKeyA | kit::kModControl << 16},
                               pelorin::texts::kBothKeysHeldElsewhere}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(KeysHeldElsewhereTexts, EachNamesItsKeys) {
  const struct {
    const char *text;
    bool enter, ctrlA;
  } cases[] = {{pelorin::texts::kFixKeyHeldElsewhere, true, false},
               {pelorin::texts::kStopKeyHeldElsewhere, false, true},
               {pelorin::texts::kBothKeysHeldElsewhere, true, true}};
  for (const auto &c : cases) {
    const std::string t(c.text);
    EXPECT_EQ(t.rfind("Enter", 0) == 0, c.enter) << t;
    EXPECT_EQ(t.find("Ctrl+A") < t.find("。"), c.ctrlA) << t;
  }
}

// Once Enter fixes the point it has nothing left to do: other programs get
// it back, while Ctrl+A stays taken; teardown is the same as ever.
TEST_F(HotKeyOrderTest, EnterIsGivenBackWhenItFixesThePointAndCtrlAStays) {
  kit::Application app(platform);
  auto &form = app.CreateForm<pelorin::TForm1>();
  kit::fake::FakeForm &window = *platform.lastForm;
  app.Run();
  platform.take();
  window.pressKey(kit::kModNone, kit::kKeyReturn);
  EXPECT_FALSE(form.TimerGetXY.Enabled());
  EXPECT_EQ(platform.take(), Log{"unregister " + std::to_string(form.HotKeyAtoms[11])});
  EXPECT_EQ(platform.hotKeyRegistrations(), 1u);

  form.Timer_Click.SetEnabled(true);
  form.Timer_Click.SetInterval(100);
  window.pressKey(kit::kModControl, kit::kKeyA);
  EXPECT_FALSE(form.Timer_Click.Enabled()) << "Ctrl+A still stops";

  // Another program (a second copy) now gets Enter, but not Ctrl+A.
  kit::Application other(platform);
  auto &second = other.CreateForm<pelorin::TForm1>();
  EXPECT_TRUE(second.HotKeyAtoms.fixKeyTaken());
  EXPECT_FALSE(second.HotKeyAtoms.stopKeyTaken());
  platform.take();

  Log releaseExpected;
  for (int i = 0; i < HotKeyTable::kSlots; ++i) {
    releaseExpected.push_back("unregister " + std::to_string(form.HotKeyAtoms[i]));
    releaseExpected.push_back("atom- " + std::to_string(form.HotKeyAtoms[i]));
  }
  app.DestroyForms();
  EXPECT_EQ(platform.take(), releaseExpected) << "teardown as ever, the released key included";
}

TEST_F(HotKeyOrderTest, EnterStaysWhenCtrlAShareItsIdentifier) {
  platform.failingAtoms = {"11", "12"}; // both identifiers are 0
  kit::Application app(platform);
  auto &form = app.CreateForm<pelorin::TForm1>();
  app.Run();
  platform.take();
  form.WMHotKey(0);
  EXPECT_FALSE(form.TimerGetXY.Enabled());
  EXPECT_EQ(platform.take(), Log{}) << "the shared identifier is also the stop key's";
}

TEST_F(PelorinTest, KeysActThroughTheSystemWideRegistration) {
  prepare("1", "2", "0");
  window->click("Button3");
  ASSERT_TRUE(form->Timer_Click.Enabled());
  window->pressKey(kit::kModControl, kit::kKeyA);
  EXPECT_TRUE(clickingIdle()) << "Ctrl+A while armed but silent returns to idle";
  window->pressKey(kit::kModControl, kit::kKeyA);
  EXPECT_TRUE(clickingIdle());

  window->pressKey(kit::kModNone, kit::kKeyReturn);
  window->pressKey(kit::kModNone, kit::kKeyReturn);
  EXPECT_FALSE(form->TimerGetXY.Enabled());
}

struct LostKeyCase {
  const char *name;
  std::uint32_t held; // key | modifiers << 16, as another program holds it
  bool enterHeld, ctrlAHeld;
};

void PrintTo(const LostKeyCase &c, std::ostream *os) { *os << c.name; }

class KeyHeldElsewhereTest : public PelorinTest, public ::testing::WithParamInterface<LostKeyCase> {};

TEST_P(KeyHeldElsewhereTest, OnlyThatKeyIsLostTheOtherWorks) {
  const LostKeyCase &c = GetParam();
  app->DestroyForms();
  platform.heldElsewhere.insert(c.held);
  start();
  window->pressKey(kit::kModNone, kit::kKeyReturn);
  EXPECT_EQ(form->TimerGetXY.Enabled(), c.enterHeld) << "Enter fixes the point unless another program holds it";
  window->type("EditClickTime", "100");
  window->click("Button3");
  ASSERT_FALSE(clickingIdle());
  window->pressKey(kit::kModControl, kit::kKeyA);
  EXPECT_EQ(clickingIdle(), !c.ctrlAHeld) << "Ctrl+A stops clicking unless another program holds it";
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyHeldElsewhereTest,
                         ::testing::Values(LostKeyCase{"Enter", kit::kKeyReturn, true, false},
                                           LostKeyCase{"CtrlA", kit::kKeyA | (kit::kModControl << 16), false, true}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(PelorinTest, EnterWhileANoticeIsOpenActsAtOnce) {
  window->type("Edit_X", "");
  bool trackingDuringNotice = true;
  platform.whileModal = [&](const std::string &) {
    window->pressKey(kit::kModNone, kit::kKeyReturn);
    trackingDuringNotice = form->TimerGetXY.Enabled();
  };
  window->click("Button3");
  EXPECT_FALSE(trackingDuringNotice);
}

TEST_F(PelorinTest, CtrlAStopsClickingThatRunsAndAfterExitKeysAreFree) {
  prepare("1", "2", "100");
  window->click("Button3");
  platform.advance(250);
  window->pressKey(kit::kModControl, kit::kKeyA);
  platform.take();
  platform.advance(1000);
  EXPECT_EQ(count(platform.take(), "down"), 0);

  app->DestroyForms();
  // A new registration of both keys succeeds: nothing is left held.
  kit::Application second(platform);
  auto &again = second.CreateForm<pelorin::TForm1>();
  platform.lastForm->pressKey(kit::kModNone, kit::kKeyReturn);
  EXPECT_FALSE(again.TimerGetXY.Enabled());
}

} // namespace
