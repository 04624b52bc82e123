// While clicking runs on its own thread the window stays alive: it repaints
// and takes input during double clicks at 50 ms, the next report shows as
// soon as the previous one is closed, and Ctrl+A leaves no press after the
// click under way.

#include "e2e_fixture.h"

namespace e2e {
namespace {

bool Repainted(HWND hwnd) {
  RECT r;
  return !GetUpdateRect(hwnd, &r, FALSE);
}

TEST_F(PelorinE2E, TheWindowRepaintsAndTakesInputWhileDoubleClickingAt50ms) {
  fixPointAt(100, 150);
  pelorin->click("RadioButton_C2");
  pelorin->setText("EditClickTime", "50");
  pelorin->click("Button3");
  ASSERT_TRUE(WaitFor([&] { return recorder.downs().size() >= 4; }, 5s)) << "double clicks run";
  const auto clicksBefore = recorder.downs().size();
  for (int i = 0; i < 10; ++i) {
    InvalidateRect(pelorin->window(), nullptr, TRUE);
    // A starved window would wait until clicking stops.
    EXPECT_TRUE(WaitFor([&] { return Repainted(pelorin->window()); }, 1s)) << "repaint " << i;
  }
  // A character typed into a field (as the system delivers a key) is taken.
  const HWND field = pelorin->control("EditVer");
  SendMessageW(field, EM_SETSEL, 0, -1);
  PostMessageW(field, WM_CHAR, L'7', 1);
  EXPECT_TRUE(WaitFor([&] { return pelorin->text("EditVer") == "7"; }, 1s)) << pelorin->text("EditVer");
  // Each double click outlasts its period: one begins every 150 ms.
  EXPECT_TRUE(WaitFor([&] { return recorder.downs().size() >= clicksBefore + 4; }, 2s)) << "and the clicks go on";
  for (const Box &b : pelorin->boxes()) ADD_FAILURE() << "a box is open: " << b.text;
  recorder.focus();
  PressKey('A', true);
}

// Message boxes of the process, shown or not yet shown.
std::vector<HWND> BoxWindows(DWORD pid) {
  struct Find {
    DWORD pid;
    std::vector<HWND> found;
  } find{pid, {}};
  EnumWindows(
      [](HWND hwnd, LPARAM lp) -> BOOL {
        auto *f = reinterpret_cast<Find *>(lp);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner == f->pid && ClassName(hwnd) == "#32770") f->found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&find));
  return find.found;
}

TEST_F(PelorinE2E, TheNextReportComesAsSoonAsThePreviousOneIsClosed) {
  fixPointAt(100, 150);
  pelorin->setText("Edit_X", "bad0");
  pelorin->setText("EditClickTime", "1");
  pelorin->click("Button3");
  Box box;
  ASSERT_TRUE(pelorin->waitBox(box, 5s));
  for (int i = 1; i <= 3; ++i) {
    // Each report names its own text (Wine may give a new box the handle
    // of the one just closed).
    const std::string text = "bad" + std::to_string(i);
    pelorin->setText("Edit_X", text);
    Pump(100ms);
    EXPECT_EQ(BoxWindows(pelorin->pid()).size(), 1u) << "one report at a time";
    Pelorin::closeBox(box);
    ASSERT_TRUE(WaitFor([&] { return BoxWindows(pelorin->pid()).empty() || pelorin->boxes().empty(); }, 2s));
    // The next report's box is made at once. (Under Wine without a window
    // manager a box that a program in the background opens stays unmapped
    // for about 2 s whatever the program does; ./bench reports that time.)
    const auto closed = Clock::now();
    ASSERT_TRUE(WaitFor([&] { return !BoxWindows(pelorin->pid()).empty(); }, 1s)) << "report " << i + 1 << " was late";
    EXPECT_LT(Clock::now() - closed, 1s);
    ASSERT_TRUE(WaitFor([&] { return pelorin->waitBox(box, 0ms) && box.text.find(text) != std::string::npos; }, 10s))
        << "report " << i + 1 << " never showed";
  }
  EXPECT_TRUE(recorder.downs().empty());
}

TEST_F(PelorinE2E, CtrlADuringDoubleClicksAt50msLeavesNoPressAfterTheClickUnderWay) {
  fixPointAt(100, 150);
  pelorin->click("RadioButton_C2");
  pelorin->setText("EditClickTime", "50");
  pelorin->click("Button3");
  ASSERT_TRUE(WaitFor([&] { return recorder.downs().size() >= 5; }, 5s));
  recorder.focus();
  const auto pressed = Clock::now();
  PressKey('A', true);
  Pump(1500ms);
  // The key takes a moment to reach Pelorin; after that, at most the second
  // press of the double click under way.
  int late = 0;
  for (const auto &e : recorder.downs()) {
    if (e.when > pressed + 400ms) ++late;
  }
  EXPECT_EQ(late, 0);
  EXPECT_TRUE(pelorin->running());
}

} // namespace
} // namespace e2e
