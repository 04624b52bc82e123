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
  ASSERT_TRUE(WaitFor([&] { return recorder.downs().size() >= 4; }, 20s)) << "double clicks run";
  const auto clicksBefore = recorder.downs().size();
  for (int i = 0; i < 10; ++i) {
    InvalidateRect(pelorin->window(), nullptr, TRUE);
    // A starved window would wait until clicking stops.
    EXPECT_TRUE(WaitFor([&] { return Repainted(pelorin->window()); }, 10s)) << "repaint " << i;
  }
  // A character typed into a field (as the system delivers a key) is taken.
  const HWND field = pelorin->control("EditVer");
  SendMessageW(field, EM_SETSEL, 0, -1);
  PostMessageW(field, WM_CHAR, L'7', 1);
  EXPECT_TRUE(WaitFor([&] { return pelorin->text("EditVer") == "7"; }, 10s)) << pelorin->text("EditVer");
  // Each double click outlasts its period: one begins every 150 ms.
  EXPECT_TRUE(WaitFor([&] { return recorder.downs().size() >= clicksBefore + 4; }, 10s)) << "and the clicks go on";
  for (const Box &b : pelorin->boxes()) ADD_FAILURE() << "a box is open: " << b.text;
  EXPECT_TRUE(recorder.pressUntilItArrives('A', true)) << "Ctrl+A did not stop the clicking";
}

TEST_F(PelorinE2E, TheNextReportComesAsSoonAsThePreviousOneIsClosed) {
  fixPointAt(100, 150);
  pelorin->setText("Edit_X", "bad0");
  pelorin->setText("EditClickTime", "1");
  pelorin->click("Button3");
  Box box;
  ASSERT_TRUE(pelorin->waitBox(box, 10s));
  for (int i = 1; i <= 3; ++i) {
    // Each report names its own text (Wine may give a new box the handle
    // of the one just closed).
    const std::string text = "bad" + std::to_string(i);
    pelorin->setText("Edit_X", text);
    Pump(100ms);
    EXPECT_EQ(pelorin->boxWindows().size(), 1u) << "one report at a time";
    Pelorin::closeBox(box);
    ASSERT_TRUE(WaitFor([&] { return pelorin->boxWindows().empty() || pelorin->boxes().empty(); }, 10s));
    // The next report's box is made at once. (Under Wine without a window
    // manager a box that a program in the background opens stays unmapped
    // for about 2 s whatever the program does; ./bench reports that time.)
    const auto closed = Clock::now();
    ASSERT_TRUE(WaitFor([&] { return !pelorin->boxWindows().empty(); }, 1s)) << "report " << i + 1 << " was late";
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
  ASSERT_TRUE(WaitFor([&] { return recorder.downs().size() >= 5; }, 20s));
  // Ctrl+A, pressed again until Pelorin gives it back: the press that
  // arrives marks, in the recorder's own input order, a moment just after
  // the stop.
  ASSERT_TRUE(recorder.pressUntilItArrives('A', true)) << "Ctrl+A did not stop the clicking";
  const auto stopped = Clock::now();
  const long atStop = recorder.eventsBeforeKey('A');
  Pump(1500ms);
  // After that, at most the second press of the double click under way,
  // and that one soon.
  const auto events = recorder.events();
  long after = 0, late = 0;
  for (auto e = events.begin() + atStop; e != events.end(); ++e) {
    if (e->down) ++after;
    if (e->down && e->when > stopped + 400ms) ++late;
  }
  EXPECT_LE(after, 1);
  EXPECT_EQ(late, 0);
  EXPECT_TRUE(pelorin->running());
}

} // namespace
} // namespace e2e
