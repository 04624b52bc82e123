// The system-wide hot keys end to end: keys pressed with the focus in
// another program (the recorder), as a user would press them. Enter is
// Pelorin's from start-up until it fixes the point; Ctrl+A only while
// clicking runs.

#include "e2e_fixture.h"

namespace e2e {
namespace {

// What a copy says when a key is held elsewhere: Enter at start-up, Ctrl+A
// when its clicking starts.
const std::string kEnterHeld = "Enter 键已被其他程序占用，无法用它确定坐标：坐标将一直跟随鼠标指针。";
const std::string kCtrlAHeld =
    "Ctrl+A 键已被其他程序占用，无法用它停止点击。停止点击请点击“退出程序”按钮或窗口的关闭按钮。";

// Waits for the notice and checks it; returns its box.
Box expectNotice(const Pelorin &p, const std::string &text) {
  Box box;
  EXPECT_TRUE(p.waitBox(box, 10s)) << "no notice: " << text;
  EXPECT_EQ(box.caption, "Pelorin");
  EXPECT_EQ(box.text, text);
  return box;
}

// Closes the notice; it does not come back.
void closeNotice(const Pelorin &p, const Box &box) {
  Pelorin::closeBox(box);
  ASSERT_TRUE(WaitFor([&] { return p.boxes().empty(); }, 10s));
  Pump(500ms);
  EXPECT_TRUE(p.boxes().empty()) << "the notice came again";
}

bool anyAtomLeft() {
  for (int i = 0; i <= 12; ++i) {
    if (GlobalFindAtomW(std::to_wstring(i).c_str()) != 0) return true;
  }
  return false;
}

bool pressedAt(const std::vector<Recorder::Event> &downs, std::size_t from, POINT at) {
  for (std::size_t i = from; i < downs.size(); ++i) {
    if (downs[i].screen.x == at.x && downs[i].screen.y == at.y) return true;
  }
  return false;
}

TEST_F(PelorinE2E, EnterFixesThePointAndASecondEnterChangesNothing) {
  fixPointAt(50, 60);
  PressKey(VK_RETURN);
  // With nothing left to do here, Pelorin gave Enter back: it reaches the
  // program with the focus.
  ASSERT_TRUE(WaitFor([&] { return recorder.keyCount(VK_RETURN) > 0; }, 10s)) << "the second Enter was taken";
  ASSERT_TRUE(MovePointer(200, 210)) << "the pointer did not move";
  Pump(400ms);
  EXPECT_TRUE(fieldsShow(*pelorin, 50, 60));
  EXPECT_EQ(recorder.keys(), std::vector<UINT>{VK_RETURN});
}

TEST_F(PelorinE2E, CtrlAStopsClickingThatRuns) {
  fixPointAt(100, 150);
  pelorin->setText("EditClickTime", "50");
  pelorin->click("Button3");
  ASSERT_TRUE(WaitFor([&] { return recorder.downs().size() >= 3; }, 10s));
  // Pelorin gives Ctrl+A back as clicking stops.
  ASSERT_TRUE(recorder.pressUntilItArrives('A', true)) << "Ctrl+A was not given back";
  const auto stopped = recorder.downs().size();
  Pump(1000ms);
  EXPECT_EQ(recorder.downs().size(), stopped);
  EXPECT_TRUE(pelorin->running());
}

// Ctrl+A is the focused program's (select all) except while clicking runs.
// A marker key pressed after it tells when it would have arrived.
TEST_F(PelorinE2E, CtrlAReachesOtherProgramsExceptWhileClicking) {
  fixPointAt(100, 150);
  PressKey('A', true);
  PressKey(VK_F13);
  ASSERT_TRUE(WaitFor([&] { return recorder.keyCount(VK_F13) == 1; }, 10s)) << "the marker key did not arrive";
  EXPECT_EQ(typedKeys(), (std::vector<UINT>{'A', VK_F13})) << "Ctrl+A was taken before clicking started";

  pelorin->setText("EditClickTime", "50");
  pelorin->click("Button3");
  ASSERT_TRUE(WaitFor([&] { return recorder.downs().size() >= 3; }, 10s));
  PressKey('A', true);
  PressKey(VK_F13);
  ASSERT_TRUE(WaitFor([&] { return recorder.keyCount(VK_F13) == 2; }, 10s)) << "the marker key did not arrive";
  EXPECT_EQ(recorder.keyCount('A'), 1u) << "Ctrl+A reached the recorder while clicking ran";

  // That Ctrl+A stopped the clicking and Pelorin gave the key back.
  ASSERT_TRUE(recorder.pressUntilItArrives('A', true)) << "Ctrl+A was not given back after the stop";
  const auto stopped = recorder.downs().size();
  Pump(1000ms);
  EXPECT_EQ(recorder.downs().size(), stopped) << "Ctrl+A did not stop the clicking";
  EXPECT_TRUE(pelorin->boxes().empty());
}

TEST_F(PelorinE2E, EnterWhileTheNoticeIsOpenActsAndLeavesTheBoxOpen) {
  ASSERT_TRUE(MovePointer(70, 80)) << "the pointer did not move";
  ASSERT_TRUE(WaitFor([&] { return fieldsShow(*pelorin, 70, 80); }, 10s));
  pelorin->setText("EditClickTime", "");
  pelorin->click("Button3");
  Box box;
  ASSERT_TRUE(pelorin->waitBox(box, 10s));
  EXPECT_EQ(box.text, "请设置鼠标自动点击时间周期.");
  ASSERT_TRUE(recorder.pressUntilItArrives(VK_RETURN)) << "Enter was not given back while the notice was open";
  ASSERT_TRUE(MovePointer(90, 95)) << "the pointer did not move";
  Pump(400ms);
  EXPECT_TRUE(fieldsShow(*pelorin, 70, 80)) << "tracking was turned off while the notice was open";
  ASSERT_EQ(pelorin->boxes().size(), 1u) << "the notice stays open";
  // Esc closes it: its one button is also the cancel button.
  PostMessageW(box.hwnd, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(WaitFor([&] { return pelorin->boxes().empty(); }, 10s));
}

// The first copy tracks and clicks, so it holds both keys. Its period is
// so long that every press in the test is the second copy's.
TEST_F(PelorinE2E, ASecondCopyGetsNeitherKeyAndSaysSoEachTime) {
  const POINT p{100, 150}, q{120, 170};
  ASSERT_TRUE(MovePointer(p.x, p.y)) << "the pointer did not move";
  ASSERT_TRUE(WaitFor([&] { return fieldsShow(*pelorin, p.x, p.y); }, 10s));
  pelorin->setText("EditClickTime", "60000");
  pelorin->click("Button3");
  // Posted after the start, so taken after it: once it shows, the first
  // copy holds Ctrl+A.
  pelorin->click("RadioButton_C2");
  ASSERT_TRUE(WaitFor([&] { return pelorin->checked("RadioButton_C2"); }, 10s));

  Pelorin second;
  closeNotice(second, expectNotice(second, kEnterHeld));
  ASSERT_TRUE(WaitFor([&] { return fieldsShow(second, p.x, p.y); }, 10s));
  second.setText("EditClickTime", "300");
  second.click("Button3");
  // Told at once, and its clicking runs while the notice is open.
  const Box ctrlANotice = expectNotice(second, kCtrlAHeld);
  EXPECT_TRUE(WaitFor([&] { return recorder.downs().size() >= 3; }, 10s)) << "the second copy does not click";

  // Both keys reach the first copy: it fixes its point, stops and gives
  // them back.
  ASSERT_TRUE(recorder.pressUntilItArrives(VK_RETURN)) << "Enter was not given back";
  ASSERT_TRUE(recorder.pressUntilItArrives('A', true)) << "Ctrl+A was not given back";
  // The second copy still tracks and clicks: its fields follow the pointer
  // and its presses follow them. (A tick under way may put the pointer back
  // on the old point; it is moved again until a press lands on the new one.)
  const std::size_t from = recorder.downs().size();
  bool followed = false, pressed = false;
  WaitFor(
      [&] {
        POINT at;
        if (GetCursorPos(&at) && (at.x != q.x || at.y != q.y)) {
          SetCursorPos(q.x + 1, q.y); // Wine skips a move to where it believes the pointer is
          SetCursorPos(q.x, q.y);
        }
        followed = followed || fieldsShow(second, q.x, q.y);
        pressed = pressed || pressedAt(recorder.downs(), from, q);
        return followed && pressed;
      },
      10s);
  EXPECT_TRUE(followed) << "Enter fixed the second copy's point";
  EXPECT_TRUE(pressed) << "Ctrl+A stopped the second copy";
  Pump(300ms);
  EXPECT_TRUE(fieldsShow(*pelorin, p.x, p.y)) << "the first copy did not take Enter";
  ASSERT_EQ(second.boxes().size(), 1u) << "the notice stays open";
  Pelorin::closeBox(ctrlANotice);
  second.close();
  EXPECT_TRUE(second.waitExit(10s));
}

TEST_F(PelorinE2E, EnterIsGivenBackOnceItFixesThePoint) {
  EXPECT_TRUE(pelorin->boxes().empty()) << "a notice although Enter was free";
  fixPointAt(50, 60);
  PressKey(VK_RETURN);
  PressKey('A', true);
  PressKey(VK_F13); // a marker: once it has arrived, so have the others
  ASSERT_TRUE(WaitFor([&] { return recorder.keyCount(VK_F13) > 0; }, 10s));
  EXPECT_EQ(typedKeys(), (std::vector<UINT>{VK_RETURN, 'A', VK_F13})) << "a key is still taken";
}

TEST_F(PelorinE2E, ASecondCopyStartedAfterTheFirstFixedItsPointGetsEnterAndSaysNothing) {
  fixPointAt(100, 150);
  Pelorin second;
  // Its window is up; a notice would be made right away.
  Pump(1000ms);
  EXPECT_TRUE(second.boxWindows().empty()) << "a notice although Enter was free";
  ASSERT_TRUE(MovePointer(137, 191)) << "the pointer did not move";
  ASSERT_TRUE(WaitFor([&] { return fieldsShow(second, 137, 191); }, 10s));
  ASSERT_TRUE(recorder.pressUntilItArrives(VK_RETURN)) << "the second copy did not give Enter back";
  ASSERT_TRUE(MovePointer(100, 150)) << "the pointer did not move";
  Pump(400ms);
  EXPECT_TRUE(fieldsShow(second, 137, 191)) << "Enter did not fix the second copy's point";
  EXPECT_TRUE(fieldsShow(*pelorin, 100, 150));
  second.close();
  EXPECT_TRUE(second.waitExit(10s));
}

// Closed while it holds both keys (tracking and clicking): they reach
// other programs afterwards.
TEST_F(PelorinE2E, AfterExitTheKeysReachOtherProgramsAndTheAtomsAreGone) {
  EXPECT_TRUE(anyAtomLeft()) << "the running program holds its atoms";
  ASSERT_TRUE(MovePointer(100, 150)) << "the pointer did not move";
  ASSERT_TRUE(WaitFor([&] { return fieldsShow(*pelorin, 100, 150); }, 10s));
  pelorin->setText("EditClickTime", "300");
  pelorin->click("Button3");
  ASSERT_TRUE(WaitFor([&] { return !recorder.downs().empty(); }, 10s));
  pelorin->close();
  ASSERT_TRUE(pelorin->waitExit(10s));
  EXPECT_FALSE(anyAtomLeft());
  ASSERT_TRUE(recorder.focus());
  PressKey(VK_RETURN);
  PressKey('A', true);
  EXPECT_TRUE(WaitFor([&] { return recorder.keyCount(VK_RETURN) > 0 && recorder.keyCount('A') > 0; }, 10s));
}

} // namespace
} // namespace e2e
