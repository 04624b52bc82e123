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
  EXPECT_GT(recorder.downs().size(), 8u) << "and the clicks went on";
  recorder.focus();
  PressKey('A', true);
}

TEST_F(PelorinE2E, TheNextReportShowsAsSoonAsThePreviousOneIsClosed) {
  fixPointAt(100, 150);
  pelorin->setText("Edit_X", "bad");
  pelorin->setText("EditClickTime", "1");
  pelorin->click("Button3");
  for (int i = 0; i < 3; ++i) {
    Box box;
    ASSERT_TRUE(pelorin->waitBox(box, 5s));
    Pump(100ms);
    const auto closed = Clock::now();
    Pelorin::closeBox(box);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box.hwnd) || !IsWindowVisible(box.hwnd); }, 2s));
    Box next;
    // A tick posted every millisecond once kept a new box hidden for
    // about two seconds.
    ASSERT_TRUE(WaitFor([&] { return pelorin->waitBox(next, 0ms) && next.hwnd != box.hwnd; }, 1s))
        << "report " << i + 1 << " was slow to show";
    const auto shownAfter = Clock::now() - closed;
    EXPECT_GT(shownAfter, 0ms);
    EXPECT_LT(shownAfter, 1s);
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
