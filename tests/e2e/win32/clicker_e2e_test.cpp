// The click controller end to end: the real Pelorin.exe under Wine, driven
// from outside, clicking into a recorder window of another program.

#include "e2e_fixture.h"

namespace e2e {
namespace {

struct PatternCase {
  const char *name;
  bool doubleClick;
  int periodMs;
};

class ClickPatternTest : public PelorinE2E, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(ClickPatternTest, ClicksArriveAtThePointInTheRightPatternAndPeriod) {
  const PatternCase &c = GetParam();
  fixPointAt(100, 150);
  if (c.doubleClick) {
    pelorin->click("RadioButton_C2");
    ASSERT_TRUE(WaitFor([&] { return pelorin->checked("RadioButton_C2"); }, 10s));
    ASSERT_FALSE(pelorin->checked("RadioButton_C1"));
  }
  pelorin->setText("EditClickTime", std::to_string(c.periodMs));
  recorder.clear();
  pelorin->click("Button3");
  // Enough presses for the gaps below: at least a few periods' worth.
  const std::size_t wanted = c.doubleClick ? 8 : 6;
  ASSERT_TRUE(WaitFor([&] { return recorder.downs().size() >= wanted; }, 20s)) << recorder.downs().size() << " presses";
  const auto events = recorder.events();
  std::vector<Recorder::Event> downs;
  for (const auto &e : events) {
    if (e.down) downs.push_back(e);
  }

  for (const auto &e : events) {
    EXPECT_EQ(e.screen.x, 100);
    EXPECT_EQ(e.screen.y, 150);
  }
  // Each press is followed by its release.
  for (std::size_t i = 0; i + 1 < events.size(); i += 2) {
    EXPECT_TRUE(events[i].down);
    EXPECT_FALSE(events[i + 1].down);
  }
  const auto gaps = gapsMs(downs);
  // Not faster than the period: the presses took nearly all of their
  // periods (a double click's two presses share one).
  const double span = std::chrono::duration<double, std::milli>(downs.back().when - downs.front().when).count();
  const std::size_t periods = c.doubleClick ? (downs.size() - 1) / 2 : downs.size() - 1;
  EXPECT_GE(span, 0.8 * c.periodMs * static_cast<double>(periods)) << downs.size() << " presses";
  if (!c.doubleClick) {
    EXPECT_NEAR(median(gaps), c.periodMs, c.periodMs * 0.35);
  } else {
    // press, release, 100 ms pause, press, release; then the next period.
    for (std::size_t i = 0; i + 1 < gaps.size(); i += 2) {
      EXPECT_NEAR(gaps[i], 100, 60) << "pause inside a double click, gap " << i;
      EXPECT_NEAR(gaps[i] + gaps[i + 1], c.periodMs, c.periodMs * 0.35) << "period, gap " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ClickPatternTest,
                         ::testing::Values(PatternCase{"Single", false, 200}, PatternCase{"Double", true, 500}),
                         [](const auto &param) { return std::string(param.param.name); });

struct NoticeCase {
  const char *name;
  const char *x, *y, *period, *notice;
};

class EmptyFieldE2E : public PelorinE2E, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(EmptyFieldE2E, ShowsItsNoticeAndDoesNotClick) {
  const NoticeCase &c = GetParam();
  fixPointAt(100, 150);
  pelorin->setText("Edit_X", c.x);
  pelorin->setText("Edit_Y", c.y);
  pelorin->setText("EditClickTime", c.period);
  recorder.clear();
  pelorin->click("Button3");
  Box box;
  ASSERT_TRUE(pelorin->waitBox(box, 10s));
  EXPECT_EQ(box.caption, "Pelorin");
  EXPECT_EQ(box.text, c.notice);
  EXPECT_FALSE(box.hasIcon);
  Pelorin::closeBox(box);
  ASSERT_TRUE(WaitFor([&] { return pelorin->boxes().empty(); }, 10s));
  Pump(400ms);
  EXPECT_TRUE(recorder.downs().empty());
}

INSTANTIATE_TEST_SUITE_P(Fields, EmptyFieldE2E,
                         ::testing::Values(NoticeCase{"NoX", "", "150", "50", "请设置鼠标自动点击所在坐标."},
                                           NoticeCase{"NoY", "100", "", "50", "请设置鼠标自动点击所在坐标."},
                                           NoticeCase{"NoPeriod", "100", "150", "", "请设置鼠标自动点击时间周期."}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(PelorinE2E, BadPeriodShowsTheConversionErrorInAReport) {
  fixPointAt(100, 150);
  pelorin->setText("EditClickTime", "abc");
  pelorin->click("Button3");
  Box box;
  ASSERT_TRUE(pelorin->waitBox(box, 10s));
  EXPECT_EQ(box.caption, "Pelorin");
  EXPECT_EQ(box.text, "'abc' is not a valid integer value.");
  EXPECT_TRUE(box.hasIcon);
  Pelorin::closeBox(box);
  ASSERT_TRUE(WaitFor([&] { return pelorin->boxes().empty(); }, 10s));
  Pump(500ms);
  EXPECT_TRUE(recorder.downs().empty());
}

TEST_F(PelorinE2E, ClosingByTheCloseBoxWhileClickingStopsEveryClick) {
  fixPointAt(100, 150);
  pelorin->setText("EditClickTime", "20");
  pelorin->click("Button3");
  ASSERT_TRUE(WaitFor([&] { return recorder.downs().size() >= 3; }, 10s));
  pelorin->close();
  ASSERT_TRUE(pelorin->waitWindowGone(10s));
  // A key pressed as soon as the window is gone marks that moment in the
  // recorder's own input order: a press after it was sent after the window went.
  PressKey(VK_F13);
  ASSERT_TRUE(pelorin->waitExit(10s));
  // Pressed again once the process is gone: when it arrives, so has all
  // the process sent.
  PressKey(VK_F13);
  ASSERT_TRUE(WaitFor([&] { return recorder.keyCount(VK_F13) == 2; }, 10s)) << "the marker keys did not arrive";
  const long atGone = recorder.eventsBeforeKey(VK_F13);
  ASSERT_GE(atGone, 0) << "the marker key did not reach the recorder";
  const auto events = recorder.events();
  EXPECT_EQ(events.size(), static_cast<std::size_t>(atGone)) << "button events after the window went";
  ASSERT_FALSE(events.empty());
  EXPECT_FALSE(events.back().down) << "the button was left pressed";
}

TEST_F(PelorinE2E, BadXAtOneMillisecondNeverShowsMoreThanOneReport) {
  fixPointAt(100, 150);
  pelorin->setText("Edit_X", "bad");
  pelorin->setText("EditClickTime", "1");
  pelorin->click("Button3");
  std::size_t most = 0;
  int closed = 0;
  std::string text;
  const auto end = Clock::now() + 20s;
  while (closed < 3 && Clock::now() < end) {
    const auto open = pelorin->boxes();
    most = std::max(most, open.size());
    if (!open.empty() && !open.front().text.empty()) {
      text = open.front().text;
      Pump(200ms);
      Pelorin::closeBox(open.front());
      ++closed;
    }
    Pump(20ms);
  }
  EXPECT_EQ(most, 1u);
  EXPECT_GE(closed, 2) << "a report comes back after each close while the text stays bad";
  EXPECT_EQ(text, "'bad' is not a valid integer value.");
  EXPECT_TRUE(recorder.downs().empty());
}

} // namespace
} // namespace e2e
