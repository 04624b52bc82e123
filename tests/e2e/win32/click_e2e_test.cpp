// `Pelorin.exe click` end to end: the clicks the recorder sees (their
// number, point and button), the ways a run is stopped with no button left
// down, and the exit codes; no window ever opens.

#include <functional>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

constexpr POINT kPoint{100, 150};
using Button = Recorder::Button;

std::wstring at(POINT p) { return L" --at " + std::to_wstring(p.x) + L"," + std::to_wstring(p.y); }

class ClickE2E : public ::testing::Test {
protected:
  // Every press has its release, of the same button, at the point; false
  // with what is wrong said.
  ::testing::AssertionResult pairedAt(POINT p, Button button) const {
    const std::vector<Recorder::Event> events = recorder.events();
    if (events.size() % 2 != 0) return ::testing::AssertionFailure() << events.size() << " events: a button is down";
    for (std::size_t i = 0; i < events.size(); ++i) {
      const Recorder::Event &e = events[i];
      if (e.down != (i % 2 == 0)) return ::testing::AssertionFailure() << "event " << i << " out of order";
      if (e.button != button) return ::testing::AssertionFailure() << "event " << i << " of another button";
      if (e.screen.x != p.x || e.screen.y != p.y) {
        return ::testing::AssertionFailure() << "event " << i << " at " << e.screen.x << "," << e.screen.y;
      }
    }
    return ::testing::AssertionSuccess();
  }

  Recorder recorder{PelorinE2E::kRecorderRect};
};

// --count N: exactly N clicks, each pressed and released at the point with
// the button asked for; the run then ends by itself with 0, silent (its
// standard error is a pipe, no terminal).
struct CountCase {
  const char *name;
  const wchar_t *button; // nullptr: the default
  Button expected;
};

void PrintTo(const CountCase &c, std::ostream *os) { *os << c.name; }

class ClickCount : public ClickE2E, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ClickCount, ExactlyNClicksOfTheButtonAtThePoint) {
  const CountCase &c = GetParam();
  std::wstring args = L"click --count 5 --period 60" + at(kPoint);
  if (c.button) args += std::wstring(L" --button ") + c.button;
  Command run(args);
  ASSERT_TRUE(run.waitExit(30s)) << "the run did not end by itself";
  EXPECT_EQ(run.exitCode(), 0u) << run.err();
  EXPECT_EQ(run.out() + run.err(), "");
  // The last release may still be on its way to the recorder.
  EXPECT_TRUE(WaitFor([&] { return recorder.events().size() >= 10; }, 5s));
  EXPECT_EQ(recorder.downCount(), 5u);
  EXPECT_TRUE(pairedAt(kPoint, c.expected));
}

INSTANTIATE_TEST_SUITE_P(Buttons, ClickCount,
                         ::testing::Values(CountCase{"Default", nullptr, Button::Left},
                                           CountCase{"Left", L"left", Button::Left},
                                           CountCase{"Right", L"right", Button::Right},
                                           CountCase{"Middle", L"middle", Button::Middle}),
                         [](const auto &param) { return std::string(param.param.name); });

// Without --at the point is the pointer's position at start.
TEST_F(ClickE2E, WithoutAtClicksWhereThePointerIs) {
  ASSERT_TRUE(MovePointer(kPoint.x + 20, kPoint.y + 30));
  Command run(L"click --count 2 --period 50");
  ASSERT_TRUE(run.waitExit(30s));
  EXPECT_EQ(run.exitCode(), 0u) << run.err();
  EXPECT_TRUE(WaitFor([&] { return recorder.events().size() >= 4; }, 5s));
  EXPECT_TRUE(pairedAt({kPoint.x + 20, kPoint.y + 30}, Button::Left));
}

// A run without a limit, the button held 900 ms of each second, is stopped
// from outside while the button is down: it ends with 0, the press is
// released (the hold cut short), and nothing is pressed after the stop.
struct StopCase {
  const char *name;
  std::function<void()> stop;
};

void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

class ClickStop : public ClickE2E, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ClickStop, EndsWithNoButtonDown) {
  Command run(L"click --period 1000 --hold 900" + at(kPoint));
  ASSERT_TRUE(WaitFor([&] { return recorder.downCount() >= 2 && recorder.events().size() % 2 == 1; }, 10s))
      << "clicking did not start";
  GetParam().stop();
  const auto stopped = Clock::now();
  ASSERT_TRUE(run.waitExit(10s)) << "the run did not end";
  EXPECT_EQ(run.exitCode(), 0u) << run.err();
  EXPECT_TRUE(WaitFor([&] { return recorder.events().size() % 2 == 0; }, 5s)) << "a button was left down";
  EXPECT_TRUE(pairedAt(kPoint, Button::Left));
  EXPECT_LT(recorder.downs().back().when, stopped) << "a press after the stop";
}

INSTANTIATE_TEST_SUITE_P(Ways, ClickStop,
                         ::testing::Values(StopCase{"StopCommand",
                                                    [] {
                                                      Command stop(L"--stop");
                                                      ASSERT_TRUE(stop.waitExit(30s));
                                                      EXPECT_EQ(stop.exitCode(), 0u)
                                                          << "the run did not answer --stop: " << stop.err();
                                                    }},
                                           StopCase{"CtrlA", [] { PressKey('A', true); }}),
                         [](const auto &param) { return std::string(param.param.name); });

// Ctrl+A is the run's only while it clicks: once it ended, the key reaches
// other programs again.
TEST_F(ClickE2E, CtrlAIsGivenBackWhenTheRunEnds) {
  Command run(L"click --count 2 --period 50" + at(kPoint));
  ASSERT_TRUE(run.waitExit(30s));
  ASSERT_TRUE(recorder.focus());
  EXPECT_TRUE(recorder.pressUntilItArrives('A', true)) << "Ctrl+A was not given back";
}

// --start and --fix are for windows: a run does not count as reached.
TEST_F(ClickE2E, ARunAnswersOnlyStop) {
  Command run(L"click --period 100" + at(kPoint));
  ASSERT_TRUE(WaitFor([&] { return recorder.downCount() >= 1; }, 10s)) << "clicking did not start";
  for (const wchar_t *option : {L"--start", L"--fix"}) {
    Command other(option);
    ASSERT_TRUE(other.waitExit(30s));
    EXPECT_EQ(other.exitCode(), 1u) << U(option);
  }
  EXPECT_TRUE(run.running());
  Command stop(L"--stop");
  ASSERT_TRUE(stop.waitExit(30s));
  EXPECT_EQ(stop.exitCode(), 0u);
  EXPECT_TRUE(run.waitExit(10s));
}

// Bad values are usage errors: exit 2, the error and the hint, nothing
// clicked and no window.
struct UsageCase {
  const char *name;
  const wchar_t *args; // after "click"
};

void PrintTo(const UsageCase &c, std::ostream *os) { *os << c.name; }

class ClickUsage : public ClickE2E, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(ClickUsage, IsRefusedWithExitCode2) {
  Command run(std::wstring(L"click ") + GetParam().args);
  ASSERT_TRUE(run.waitExit(30s));
  EXPECT_EQ(run.exitCode(), 2u) << run.err();
  const std::string err = run.err();
  EXPECT_EQ(err.rfind("Pelorin.exe: ", 0), 0u) << err;
  EXPECT_NE(err.find("\nTry 'Pelorin.exe --help' for more information."), std::string::npos) << err;
  EXPECT_EQ(run.out(), "");
  EXPECT_EQ(recorder.events().size(), 0u) << "it clicked";
}

INSTANTIATE_TEST_SUITE_P(
    Values, ClickUsage,
    ::testing::Values(UsageCase{"PeriodZero", L"--at 100,150 --period 0"},
                      UsageCase{"PeriodNotANumber", L"--at 100,150 --period fast"},
                      UsageCase{"CountZero", L"--at 100,150 --count 0"},
                      UsageCase{"BadButton", L"--at 100,150 --button fourth"},
                      UsageCase{"BadDuration", L"--at 100,150 --for 5x"},
                      UsageCase{"HoldNotBelowThePeriod", L"--at 100,150 --period 100 --hold 100"},
                      UsageCase{"JitterNotBelowThePeriod", L"--at 100,150 --period 100 --jitter 100"},
                      UsageCase{"MalformedAt", L"--at 100;150"}, UsageCase{"UnknownOption", L"--at 100,150 --bogus"},
                      UsageCase{"OptionTwice", L"--at 100,150 --count 2 --count 3"},
                      UsageCase{"MissingValue", L"--at 100,150 --count"}),
    [](const auto &param) { return std::string(param.param.name); });

} // namespace
} // namespace e2e
