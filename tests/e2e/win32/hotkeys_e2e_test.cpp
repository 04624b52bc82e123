// The system-wide hot keys end to end: keys pressed with the focus in
// another program (the recorder), as a user would press them.

#include "e2e_fixture.h"

namespace e2e {
namespace {

// The notice a copy shows at start when a key is held elsewhere: it names
// the key(s) lost and the other ways to stop. Closes it.
void expectKeysNotice(const Pelorin &p, bool enter, bool ctrlA) {
  Box box;
  ASSERT_TRUE(p.waitBox(box, 5s)) << "no notice of the keys held elsewhere";
  EXPECT_EQ(box.caption, "Pelorin");
  const std::string firstSentence = box.text.substr(0, box.text.find("。"));
  EXPECT_EQ(box.text.rfind("Enter", 0) == 0, enter) << box.text;
  EXPECT_EQ(firstSentence.find("Ctrl+A") != std::string::npos, ctrlA) << box.text;
  EXPECT_NE(box.text.find("“退出程序”"), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("关闭按钮"), std::string::npos) << box.text;
  Pelorin::closeBox(box);
  EXPECT_TRUE(WaitFor([&] { return p.boxes().empty(); }, 3s));
  Pump(500ms);
  EXPECT_TRUE(p.boxes().empty()) << "the notice came again";
}

bool anyAtomLeft() {
  for (int i = 0; i <= 12; ++i) {
    if (GlobalFindAtomW(std::to_wstring(i).c_str()) != 0) return true;
  }
  return false;
}

TEST_F(PelorinE2E, EnterFixesThePointAndASecondEnterChangesNothing) {
  fixPointAt(50, 60);
  recorder.focus();
  PressKey(VK_RETURN);
  MovePointer(200, 210);
  Pump(400ms);
  EXPECT_TRUE(fieldsShow(*pelorin, 50, 60));
  // The first Enter was taken; the second, with nothing left to do here,
  // reached the program with the focus.
  EXPECT_EQ(recorder.keys(), std::vector<UINT>{VK_RETURN});
}

TEST_F(PelorinE2E, CtrlAStopsClickingThatRuns) {
  fixPointAt(100, 150);
  pelorin->setText("EditClickTime", "50");
  pelorin->click("Button3");
  ASSERT_TRUE(WaitFor([&] { return recorder.downs().size() >= 3; }, 5s));
  recorder.focus();
  PressKey('A', true);
  Pump(300ms);
  const auto stopped = recorder.downs().size();
  Pump(1000ms);
  EXPECT_EQ(recorder.downs().size(), stopped);
  EXPECT_TRUE(pelorin->running());
}

TEST_F(PelorinE2E, EnterWhileTheNoticeIsOpenActsAndLeavesTheBoxOpen) {
  MovePointer(70, 80);
  ASSERT_TRUE(WaitFor([&] { return fieldsShow(*pelorin, 70, 80); }, 3s));
  pelorin->setText("EditClickTime", "");
  pelorin->click("Button3");
  Box box;
  ASSERT_TRUE(pelorin->waitBox(box, 5s));
  EXPECT_EQ(box.text, "请设置鼠标自动点击时间周期.");
  recorder.focus();
  PressKey(VK_RETURN);
  MovePointer(90, 95);
  Pump(400ms);
  EXPECT_TRUE(fieldsShow(*pelorin, 70, 80)) << "tracking was turned off while the notice was open";
  ASSERT_EQ(pelorin->boxes().size(), 1u) << "the notice stays open";
  // Esc closes it: its one button is also the cancel button.
  PostMessageW(box.hwnd, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(WaitFor([&] { return pelorin->boxes().empty(); }, 3s));
}

TEST_F(PelorinE2E, ASecondCopyGetsNeitherKey) {
  MovePointer(100, 150);
  ASSERT_TRUE(WaitFor([&] { return fieldsShow(*pelorin, 100, 150); }, 3s));
  Pelorin second;
  expectKeysNotice(second, true, true);
  ASSERT_TRUE(WaitFor([&] { return fieldsShow(second, 100, 150); }, 3s));
  // A long period, so that tracking (every 100 ms) leads the clicks.
  second.setText("EditClickTime", "700");
  second.click("Button3");
  ASSERT_TRUE(WaitFor([&] { return recorder.downs().size() >= 1; }, 5s));

  recorder.focus();
  PressKey(VK_RETURN);
  PressKey('A', true);
  // The second copy still tracks: its fields follow the pointer. (A click
  // tick may put the pointer back once; moving it again settles that.)
  EXPECT_TRUE(WaitFor(
      [&] {
        MovePointer(120, 170);
        Pump(150ms);
        return fieldsShow(second, 120, 170);
      },
      5s))
      << "Enter fixed the second copy's point";
  EXPECT_FALSE(fieldsShow(*pelorin, 120, 170)) << "the first copy did not take Enter";
  const auto before = recorder.downs().size();
  Pump(2000ms);
  EXPECT_GT(recorder.downs().size(), before) << "Ctrl+A stopped the second copy";
  second.close();
  EXPECT_TRUE(second.waitExit(10s));
}

TEST_F(PelorinE2E, EnterIsGivenBackOnceItFixesThePointButCtrlAStaysTaken) {
  EXPECT_TRUE(pelorin->boxes().empty()) << "a notice although both keys were free";
  fixPointAt(50, 60);
  recorder.clear();
  recorder.focus();
  PressKey(VK_RETURN);
  PressKey('A', true);
  EXPECT_TRUE(WaitFor([&] { return !recorder.keys().empty(); }, 3s));
  Pump(300ms);
  std::vector<UINT> keys = recorder.keys();
  keys.erase(std::remove(keys.begin(), keys.end(), UINT{VK_CONTROL}), keys.end()); // Ctrl alone is no hot key
  EXPECT_EQ(keys, std::vector<UINT>{VK_RETURN}) << "Ctrl+A is no longer taken";
}

TEST_F(PelorinE2E, ASecondCopyStartedAfterTheFirstFixedItsPointGetsEnterOnlyAndSaysSo) {
  fixPointAt(100, 150);
  Pelorin second;
  expectKeysNotice(second, false, true);
  MovePointer(137, 191);
  ASSERT_TRUE(WaitFor([&] { return fieldsShow(second, 137, 191); }, 3s));
  recorder.focus();
  PressKey(VK_RETURN);
  MovePointer(100, 150);
  Pump(400ms);
  EXPECT_TRUE(fieldsShow(second, 137, 191)) << "Enter did not fix the second copy's point";
  EXPECT_TRUE(fieldsShow(*pelorin, 100, 150));
  second.close();
  EXPECT_TRUE(second.waitExit(10s));
}

TEST_F(PelorinE2E, AfterExitTheKeysReachOtherProgramsAndTheAtomsAreGone) {
  EXPECT_TRUE(anyAtomLeft()) << "the running program holds its atoms";
  pelorin->close();
  ASSERT_TRUE(pelorin->waitExit(10s));
  EXPECT_FALSE(anyAtomLeft());
  recorder.focus();
  PressKey(VK_RETURN);
  PressKey('A', true);
  const auto keys = recorder.keys();
  EXPECT_NE(std::find(keys.begin(), keys.end(), UINT{VK_RETURN}), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), UINT{'A'}), keys.end());
}

} // namespace
} // namespace e2e
