// The hot-key table: creation and release order, and what each identifier
// does, against the fake platform.

#include <gtest/gtest.h>

#include <ostream>

#include "pelorin_fixture.h"

namespace {

using pelorin::HotKeyTable;

// Holds only the platform, so each test builds its own Application. A test's locals die before the
// fixture's members, which keeps the platform alive until the forms have released their keys.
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
  // The entry reads identifier, modifiers, key: slot 11 is Enter, with no modifiers and key 13. It
  // comes after all the atoms, since the registration needs the identifier its slot got.
  expected.push_back("register " + std::to_string(form.HotKeyAtoms[11]) + " 0 13");
  EXPECT_EQ(created, expected) << "Ctrl+A is not taken before clicking starts";

  // Each slot is unregistered just before its own atom is deleted, even the slots that never had a
  // key registered. The list is built before DestroyForms because form refers to an object that is
  // gone afterwards.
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
  // Names of the atoms the platform refuses to create, as the slot number in decimal. A slot whose
  // atom failed holds 0, so a message with identifier 0 matches it.
  std::vector<std::string> failingAtoms;
  // Says where to get the identifier rather than its value, which is known only once the form has
  // made its atoms.
  enum Id { Slot11, Slot12, Unknown, Zero } id;
  // What must happen: fixes means that TimerGetXY goes off, stops that Timer_Click goes off and
  // its interval returns to 0. Both are checked in each row, so an action too many fails as well.
  bool fixes, stops;
};

void PrintTo(const DispatchCase &c, std::ostream *os) { *os << c.name; }

class HotKeyDispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(HotKeyDispatchTest, ActsOnTheSlotsThatHoldTheIdentifier) {
  const DispatchCase &c = GetParam();
  kit::fake::FakePlatform platform;
  // Must come before CreateForm, which creates the atoms; a failure set later would leave the
  // slots with real identifiers.
  platform.failingAtoms.insert(c.failingAtoms.begin(), c.failingAtoms.end());
  kit::Application app(platform);
  auto &form = app.CreateForm<pelorin::TForm1>();
  // Armed by hand, so a stop has something to undo without a click on Button3, which would also
  // register Ctrl+A. Any interval other than 0 would do.
  form.Timer_Click.SetEnabled(true);
  form.Timer_Click.SetInterval(500);

  std::uint32_t id = 0;
  switch (c.id) {
  case DispatchCase::Slot11: id = form.HotKeyAtoms[11]; break;
  case DispatchCase::Slot12: id = form.HotKeyAtoms[12]; break;
  case DispatchCase::Unknown: id = 0xBEEF; break;
  case DispatchCase::Zero: id = 0; break;
  }
  // Calls the handler directly, past the registration. That is why slot 12 can stop clicking here
  // although Ctrl+A was never registered.
  form.WMHotKey(id);
  EXPECT_EQ(!form.TimerGetXY.Enabled(), c.fixes);
  EXPECT_EQ(!form.Timer_Click.Enabled() && form.Timer_Click.Interval() == 0, c.stops);
}

// With only atom "11" refused, slot 11 holds 0 and slot 12 does not, so identifier 0 fixes the
// point and stops nothing. With both refused it does both. A failed slot 0 also holds 0 but has no
// action, and slot 12 goes on working.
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

// Enter held by another program is said once, right after the window
// shows; Ctrl+A is not asked for until clicking starts, so nothing is said
// of it here. The order of registration is unchanged.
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
  // Set before the form exists, because creating it is what asks for Enter.
  platform.heldElsewhere.insert(c.held.begin(), c.held.end());
  std::vector<bool> visibleAtBox;
  // Stores one entry for each box that opens, so the vector tells both how many there were and
  // whether the window was showing at the time.
  platform.whileModal = [&](const std::string &) { visibleAtBox.push_back(platform.lastForm->visible()); };
  kit::Application app(platform);
  app.SetTitle(pelorin::texts::kTitle);
  auto &form = app.CreateForm<pelorin::TForm1>();
  Log created = platform.take();
  // One entry for each atom and one for Enter. The log records the attempt to register, so the
  // count and the last entry are the same in the rows where another program holds Enter.
  ASSERT_EQ(created.size(), HotKeyTable::kSlots + 1u);
  EXPECT_EQ(created.back(), "register " + std::to_string(form.HotKeyAtoms[11]) + " 0 13");
  EXPECT_TRUE(visibleAtBox.empty()) << "nothing is said before the window shows";

  // The notice appears during Run, which returns here with the form still alive, so the test can
  // go on using the window.
  app.Run();
  const Log shown = platform.take();
  if (!c.notice) {
    EXPECT_EQ(shown, Log{});
  } else {
    EXPECT_EQ(shown, Log{"notice Pelorin|" + std::string(c.notice)});
    EXPECT_EQ(visibleAtBox, std::vector<bool>{true});
  }

  // The key that was taken still works.
  kit::fake::FakeForm &window = *platform.lastForm;
  window.type("EditClickTime", "100");
  platform.whileModal = nullptr;
  window.click("Button3");
  // Drops what the start logged. In the rows where Ctrl+A is held, that includes the notice about
  // the stop key, which belongs to the start and not to the showing of the window.
  platform.take();
  window.pressKey(kit::kModControl, kit::kKeyA);
  window.pressKey(kit::kModNone, kit::kKeyReturn);
  // A key must act exactly when it is not in heldElsewhere. Modifiers sit above the low 16 bits:
  // Ctrl is 2 and A is 65, so Ctrl+A is 2 * 65536 + 65 = 131137, while plain Enter is just 13.
  EXPECT_EQ(!form.Timer_Click.Enabled(), !platform.heldElsewhere.count(kit::kKeyA | kit::kModControl << 16));
  EXPECT_EQ(!form.TimerGetXY.Enabled(), !platform.heldElsewhere.count(kit::kKeyReturn));
  // Where Enter was free, the press above gave it back and logged that. Clearing the log leaves
  // only what the second press causes, which must be nothing.
  platform.take();
  window.pressKey(kit::kModNone, kit::kKeyReturn);
  EXPECT_EQ(platform.take(), Log{}) << "said once only";
}

INSTANTIATE_TEST_SUITE_P(Keys, KeysHeldElsewhereTest,
                         ::testing::Values(HeldCase{"None", {}, nullptr},
                                           HeldCase{"Enter", {kit::kKeyReturn}, pelorin::texts::kFixKeyHeldElsewhere},
                                           HeldCase{"CtrlA", {kit::kKeyA | kit::kModControl << 16}, nullptr},
                                           HeldCase{"Both",
                                                    {kit::kKeyReturn, kit::kKeyA | kit::kModControl << 16},
                                                    pelorin::texts::kFixKeyHeldElsewhere}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST(KeysHeldElsewhereTexts, EachNamesItsKeyAndTheStopKeyTheOtherWaysToStop) {
  const std::string fix(pelorin::texts::kFixKeyHeldElsewhere);
  // rfind with position 0 can match only at the very start, so this checks that the text begins
  // with the key's name.
  EXPECT_EQ(fix.rfind("Enter", 0), 0u) << fix;
  EXPECT_EQ(fix.find("Ctrl+A"), std::string::npos) << fix;
  const std::string stop(pelorin::texts::kStopKeyHeldElsewhere);
  EXPECT_EQ(stop.rfind("Ctrl+A", 0), 0u) << stop;
  EXPECT_NE(stop.find("退出程序"), std::string::npos) << "names the exit button";
  EXPECT_NE(stop.find("关闭按钮"), std::string::npos) << "names the close box";
}

// Once Enter fixes the point it has nothing left to do: other programs get
// it back; Ctrl+A is taken only while clicking runs; teardown is the same
// as ever.
TEST_F(HotKeyOrderTest, EnterIsGivenBackWhenItFixesThePointAndCtrlAIsHeldWhileClicking) {
  kit::Application app(platform);
  auto &form = app.CreateForm<pelorin::TForm1>();
  kit::fake::FakeForm &window = *platform.lastForm;
  app.Run();
  platform.take();
  window.pressKey(kit::kModNone, kit::kKeyReturn);
  EXPECT_FALSE(form.TimerGetXY.Enabled());
  // Only the registration goes; no "atom-" entry appears. The slot keeps its identifier, which the
  // teardown below still unregisters and deletes.
  EXPECT_EQ(platform.take(), Log{"unregister " + std::to_string(form.HotKeyAtoms[11])});
  EXPECT_EQ(platform.hotKeyRegistrations(), 0u);

  window.type("EditClickTime", "100");
  window.click("Button3");
  EXPECT_EQ(platform.hotKeyRegistrations(), 1u);
  window.pressKey(kit::kModControl, kit::kKeyA);
  EXPECT_FALSE(form.Timer_Click.Enabled()) << "Ctrl+A still stops";
  EXPECT_EQ(platform.hotKeyRegistrations(), 0u) << "and is given back";
  // Starts clicking again so that the first form holds Ctrl+A while the second one is created and
  // tries to take it.
  window.click("Button3");

  // Another program (a second copy) now gets Enter, but not Ctrl+A while
  // the first one clicks.
  kit::Application other(platform);
  auto &second = other.CreateForm<pelorin::TForm1>();
  EXPECT_TRUE(second.HotKeyAtoms.fixKeyTaken());
  EXPECT_FALSE(second.HotKeyAtoms.takeStopKey(second.native()));
  // Clears the atoms and registrations of the second copy, so that the comparison below sees only
  // the teardown of the first.
  platform.take();

  Log releaseExpected;
  for (int i = 0; i < HotKeyTable::kSlots; ++i) {
    releaseExpected.push_back("unregister " + std::to_string(form.HotKeyAtoms[i]));
    releaseExpected.push_back("atom- " + std::to_string(form.HotKeyAtoms[i]));
  }
  app.DestroyForms();
  EXPECT_EQ(platform.take(), releaseExpected) << "teardown as ever, the released keys included";
}

TEST_F(HotKeyOrderTest, AnIdentifierBothKeysShareStaysWhileEitherNeedsIt) {
  platform.failingAtoms = {"11", "12"}; // both identifiers are 0
  kit::Application app(platform);
  auto &form = app.CreateForm<pelorin::TForm1>();
  kit::fake::FakeForm &window = *platform.lastForm;
  app.Run();
  window.type("EditClickTime", "100");
  window.click("Button3");
  platform.take();
  form.WMHotKey(0); // Enter and Ctrl+A alike: fixes the point and stops
  EXPECT_FALSE(form.TimerGetXY.Enabled());
  EXPECT_TRUE(form.Timer_Click.Enabled() == false);
  EXPECT_EQ(platform.take(), Log{"unregister 0"}) << "given back once neither key needs it";

  // This start registers identifier 0 for Ctrl+A alone. Releasing the fix key again must not
  // unregister it, or Ctrl+A would be lost while clicking runs, so the log may hold the
  // registration and nothing else.
  window.click("Button3");
  form.HotKeyAtoms.releaseFixKey(window); // nothing left to give back
  EXPECT_EQ(platform.take(), Log{"register 0 2 65"});
}

TEST_F(PelorinTest, KeysActThroughTheSystemWideRegistration) {
  // A click time of 0 leaves Timer_Click enabled without ticks, so the first Ctrl+A has to end a
  // run in which nothing was clicked.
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
  // What the held key costs: with enterHeld, tracking stays on after Enter; with ctrlAHeld,
  // clicking goes on after Ctrl+A.
  bool enterHeld, ctrlAHeld;
};

void PrintTo(const LostKeyCase &c, std::ostream *os) { *os << c.name; }

class KeyHeldElsewhereTest : public PelorinTest, public ::testing::WithParamInterface<LostKeyCase> {};

TEST_P(KeyHeldElsewhereTest, OnlyThatKeyIsLostTheOtherWorks) {
  const LostKeyCase &c = GetParam();
  // The fixture has already started a form that holds Enter. It has to go before the key is marked
  // as held, and only a form started afterwards meets the refusal.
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
  // An empty field makes Button3 open a notice, and whileModal runs while that box is open.
  window->type("Edit_X", "");
  // Starts as true so that the test also fails when no notice opens and the callback never runs.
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
  // At 100 ms a click, this covers the ticks at 100 and 200 and stops halfway to the third, so a
  // timer left running would show in the next 1000 ms.
  platform.advance(250);
  window->pressKey(kit::kModControl, kit::kKeyA);
  platform.take();
  platform.advance(1000);
  EXPECT_EQ(count(platform.take(), "down"), 0);

  app->DestroyForms();
  // A new registration of both keys succeeds: nothing is left held.
  kit::Application second(platform);
  auto &again = second.CreateForm<pelorin::TForm1>();
  // Goes through lastForm because window still points to the form destroyed above.
  platform.lastForm->pressKey(kit::kModNone, kit::kKeyReturn);
  EXPECT_FALSE(again.TimerGetXY.Enabled());
}

// Ctrl+A belongs to Pelorin only while it clicks: taken at each start,
// given back at each stop; when another program holds it, a start says so
// at once and clicking runs.
TEST_F(PelorinTest, CtrlAIsTakenWhenClickingStartsAndGivenBackWhenItStops) {
  prepare("1", "2", "100");
  // The tail of a registration entry: modifiers 2 for Ctrl, then key 65 for A.
  const std::string ctrlA = " 2 65";
  // The count covers Enter too: prepare leaves no key registered, so from here on it changes with
  // Ctrl+A alone.
  EXPECT_EQ(platform.hotKeyRegistrations(), 0u) << "not held while idle";
  window->pressKey(kit::kModControl, kit::kKeyA);
  EXPECT_EQ(platform.take(), Log{}) << "reaches the program with the focus";

  window->click("Button3");
  EXPECT_EQ(platform.take(), Log{"register " + std::to_string(form->HotKeyAtoms[12]) + ctrlA});
  window->click("Button3");
  EXPECT_EQ(platform.take(), Log{}) << "a second start keeps the key it holds";
  window->pressKey(kit::kModControl, kit::kKeyA);
  EXPECT_TRUE(clickingIdle());
  EXPECT_EQ(platform.take(), Log{"unregister " + std::to_string(form->HotKeyAtoms[12])});
  EXPECT_EQ(platform.hotKeyRegistrations(), 0u);

  // Held elsewhere at the next start: said at once, clicking runs.
  platform.heldElsewhere.insert(kit::kKeyA | kit::kModControl << 16);
  // Counts in platform.log without taking it, so the notice is still there for the check after the
  // click. 250 ms at a click time of 100 gives two clicks, at 100 and 200.
  int clicksWhileOpen = 0;
  platform.whileModal = [&](const std::string &) {
    platform.advance(250);
    clicksWhileOpen = count(platform.log, "down");
  };
  window->click("Button3");
  const Log log = platform.take();
  EXPECT_EQ(count(log, "notice Pelorin|" + std::string(pelorin::texts::kStopKeyHeldElsewhere)), 1);
  EXPECT_EQ(clicksWhileOpen, 2) << "clicking runs while the notice is open";
  EXPECT_FALSE(clickingIdle());
  window->pressKey(kit::kModControl, kit::kKeyA);
  EXPECT_FALSE(clickingIdle()) << "the other program has the key";
  form->Button4Click();
  app->DestroyForms();
  EXPECT_EQ(platform.hotKeyRegistrations(), 0u);
}

} // namespace
