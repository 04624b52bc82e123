// `pelorin click`: its options, and a run of clicks on the fake clock —
// the schedule, the limits, the buttons, the stops, and what it says.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <memory>
#include <numeric>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/click_command.h"
#include "app/command_line.h"
#include "kit/fake/fake_platform.h"
#include "ui/form1_desc.h"
#include "ui/texts.h"

namespace {

using pelorin::Action;
using pelorin::ClickPlan;
namespace texts = pelorin::texts;

// The options, good and bad: a bad value is one error and no run.
struct OptionCase {
  const char *name;
  std::vector<std::string> args; // after "click"
  std::string error;             // empty: parsed
  ClickPlan plan;                // what a good line gives
};

void PrintTo(const OptionCase &c, std::ostream *os) { *os << c.name; }

class ClickOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ClickOptions, GiveThePlanOrOneError) {
  const OptionCase &c = GetParam();
  std::vector<std::string> args{"click"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const pelorin::CommandLine line = pelorin::ParseCommandLine(args);
  EXPECT_EQ(line.error, c.error);
  if (!c.error.empty()) {
    EXPECT_EQ(line.action, Action::Error);
    return;
  }
  ASSERT_EQ(line.action, Action::Click);
  const ClickPlan &p = line.click;
  EXPECT_EQ(p.at.has_value(), c.plan.at.has_value());
  if (p.at && c.plan.at) {
    EXPECT_EQ(p.at->x, c.plan.at->x);
    EXPECT_EQ(p.at->y, c.plan.at->y);
  }
  EXPECT_EQ(p.periodMs, c.plan.periodMs);
  EXPECT_EQ(p.dbl, c.plan.dbl);
  EXPECT_EQ(p.button, c.plan.button);
  EXPECT_EQ(p.holdMs, c.plan.holdMs);
  EXPECT_EQ(p.jitterMs, c.plan.jitterMs);
  EXPECT_EQ(p.count, c.plan.count);
  EXPECT_EQ(p.forMs, c.plan.forMs);
  EXPECT_EQ(p.quiet, c.plan.quiet);
}

ClickPlan Plan(void (*change)(ClickPlan &)) {
  ClickPlan plan;
  change(plan);
  return plan;
}

std::string Invalid(const char *option, const char *value, const char *rule) {
  return texts::InvalidValue(option, value, rule);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ClickOptions,
    ::testing::ValuesIn(std::vector<OptionCase>{
        {"Defaults", {}, "", ClickPlan{}},
        {"Everything",
         {"--at", "-5,20", "--period", "250", "--double", "--button", "middle", "--hold", "30", "--jitter", "40",
          "--count", "12", "--for", "1h30m", "--quiet"},
         "",
         Plan([](ClickPlan &p) {
           p.at = kit::Point{-5, 20};
           p.periodMs = 250;
           p.dbl = true;
           p.button = kit::MouseButton::Middle;
           p.holdMs = 30;
           p.jitterMs = 40;
           p.count = 12;
           p.forMs = 5'400'000;
           p.quiet = true;
         })},
        {"ValuesAfterEquals", {"--period=50", "--button=right", "--for=90s"}, "", Plan([](ClickPlan &p) {
           p.periodMs = 50;
           p.button = kit::MouseButton::Right;
           p.forMs = 90'000;
         })},
        // The window's integer rules: a leading space, a sign, hexadecimal.
        {"PeriodAsTheWindowReadsIt", {"--period", " +$10"}, "", Plan([](ClickPlan &p) { p.periodMs = 16; })},
        {"DurationOfEveryUnit", {"--for", "1h2m3s4ms"}, "", Plan([](ClickPlan &p) { p.forMs = 3'723'004; })},
        {"EmptyPeriod", {"--period", ""}, Invalid("--period", "", texts::kRulePeriod), {}},
        {"WordPeriod", {"--period", "fast"}, Invalid("--period", "fast", texts::kRulePeriod), {}},
        {"ZeroPeriod", {"--period", "0"}, Invalid("--period", "0", texts::kRulePeriod), {}},
        {"NegativePeriod", {"--period", "-5"}, Invalid("--period", "-5", texts::kRulePeriod), {}},
        {"PeriodTooLong", {"--period", "2147483648"}, Invalid("--period", "2147483648", texts::kRulePeriod), {}},
        {"ZeroCount", {"--count", "0"}, Invalid("--count", "0", texts::kRuleCount), {}},
        {"SignedCount", {"--count", "+3"}, Invalid("--count", "+3", texts::kRuleCount), {}},
        {"BadButton", {"--button", "Left"}, Invalid("--button", "Left", texts::kRuleButton), {}},
        {"NoUnit", {"--for", "90"}, Invalid("--for", "90", texts::kRuleDuration), {}},
        {"UnitsOutOfOrder", {"--for", "30m1h"}, Invalid("--for", "30m1h", texts::kRuleDuration), {}},
        {"ZeroDuration", {"--for", "0s"}, Invalid("--for", "0s", texts::kRuleDuration), {}},
        {"FractionalDuration", {"--for", "1.5s"}, Invalid("--for", "1.5s", texts::kRuleDuration), {}},
        {"NegativeJitter", {"--jitter", "-1"}, Invalid("--jitter", "-1", texts::kRuleMs), {}},
        {"JitterNotBelowThePeriod",
         {"--period", "100", "--jitter", "100"},
         Invalid("--jitter", "100", texts::kRuleJitter),
         {}},
        {"HoldNotBelowThePeriod", {"--hold", "1000"}, texts::ScheduleTooTight(1000, 1000, false), {}},
        {"PointWithoutComma", {"--at", "10"}, Invalid("--at", "10", texts::kRulePoint), {}},
        {"PointWithWord", {"--at", "10,y"}, Invalid("--at", "10,y", texts::kRulePoint), {}},
        {"MissingValue", {"--count"}, texts::MissingValue("--count"), {}},
        {"Twice", {"--count", "2", "--count", "3"}, texts::RepeatedOption("--count"), {}},
        {"SwitchWithValue", {"--double=1"}, texts::UnknownOption("--double=1"), {}},
        {"UnknownOption", {"--speed", "3"}, texts::UnknownOption("--speed"), {}},
        {"WindowOptionHere", {"--stop"}, texts::UnknownOption("--stop"), {}},
        {"StrayArgument", {"now"}, texts::ExtraArgument("now"), {}},
    }),
    [](const auto &param) { return std::string(param.param.name); });

TEST(ClickOptionsHelp, HelpAnywhereShowsTheUsage) {
  EXPECT_EQ(pelorin::ParseCommandLine({"click", "--count", "3", "--help"}).action, Action::Help);
}

// The periods of a jittered run stay within their bounds and keep the
// period's mean: the run does not drift.
TEST(PeriodDraw, StaysWithinTheBoundsAndKeepsTheMean) {
  pelorin::PeriodDraw draw(100, 30, 7);
  std::int64_t least = INT64_MAX, most = 0, sum = 0;
  constexpr int kDraws = 20'000;
  for (int i = 0; i < kDraws; ++i) {
    const std::int64_t ns = draw.nextNs();
    least = std::min(least, ns);
    most = std::max(most, ns);
    sum += ns;
  }
  EXPECT_EQ(least, 70'000'000);
  EXPECT_EQ(most, 130'000'000);
  // The standard error of the mean is about 0.12 ms here.
  EXPECT_NEAR(static_cast<double>(sum) / kDraws, 100e6, 1e6);
}

// A run on the fake clock, with what the system saw and when.
class ClickRunTest : public ::testing::Test {
protected:
  struct Event {
    std::int64_t ms;
    std::string what;
  };

  bool start(ClickPlan plan, bool progress = false) {
    pelorin::ClickOutput output;
    output.progress = progress;
    output.progressLine = [this](std::string_view text) { progressLines.emplace_back(text); };
    output.line = [this](std::string_view text) { lines.emplace_back(text); };
    command = std::make_unique<pelorin::ClickCommand>(platform, plan, std::move(output), "pelorin");
    const bool begun = command->begin(42);
    collect();
    return begun;
  }

  // Moves the clock on a millisecond at a time until the run ends or `ms`
  // passed, noting every event at its time.
  void run(std::int64_t ms) {
    for (std::int64_t i = 0; i < ms && !command->finished(); ++i) {
      platform.advance(1);
      collect();
    }
  }

  void collect() {
    for (std::string &what : platform.take()) events.push_back({platform.now(), std::move(what)});
  }

  std::vector<std::int64_t> timesOf(const std::string &what) const {
    std::vector<std::int64_t> times;
    for (const Event &e : events) {
      if (e.what == what) times.push_back(e.ms);
    }
    return times;
  }

  // Every button pressed was let go, and none twice.
  void expectNoButtonLeftDown() const {
    std::vector<std::string> down;
    for (const Event &e : events) {
      if (e.what.rfind("down", 0) == 0) {
        EXPECT_TRUE(down.empty()) << "a second press at " << e.ms;
        down.push_back(e.what.substr(4));
      } else if (e.what.rfind("up", 0) == 0) {
        EXPECT_EQ(down, std::vector<std::string>{e.what.substr(2)}) << "a release of nothing at " << e.ms;
        down.clear();
      }
    }
    EXPECT_TRUE(down.empty()) << "a button left down";
  }

  kit::fake::FakePlatform platform;
  std::unique_ptr<pelorin::ClickCommand> command;
  std::vector<Event> events;
  std::vector<std::string> progressLines, lines;
};

ClickPlan At(std::int32_t x, std::int32_t y) {
  ClickPlan plan;
  plan.at = kit::Point{x, y};
  return plan;
}

// The first click comes at once, then one each period, and the count ends
// the run right after the last.
TEST_F(ClickRunTest, TheCountIsExactAndTheFirstClickComesAtOnce) {
  ClickPlan plan = At(40, 50);
  plan.periodMs = 25;
  plan.count = 5;
  ASSERT_TRUE(start(plan));
  run(1000);
  ASSERT_TRUE(command->finished());
  EXPECT_EQ(timesOf("down"), (std::vector<std::int64_t>{0, 25, 50, 75, 100}));
  EXPECT_EQ(timesOf("move 40,50").size(), 5u);
  const pelorin::CommandOutcome outcome = command->finish();
  EXPECT_EQ(outcome.exitCode, pelorin::kExitDone);
  EXPECT_TRUE(outcome.text.empty());
  expectNoButtonLeftDown();
}

// Each button as itself; a hold keeps it down that long; a double click is
// two clicks with the window's pause, counted as one.
struct ButtonCase {
  const char *name;
  kit::MouseButton button;
  std::uint32_t holdMs;
  bool dbl;
  std::vector<std::pair<std::int64_t, std::string>> expected; // the first click's events
};

void PrintTo(const ButtonCase &c, std::ostream *os) { *os << c.name; }

class ClickRunButtons : public ClickRunTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ClickRunButtons, PressWhatWasAskedForAsLongAsAsked) {
  const ButtonCase &c = GetParam();
  ClickPlan plan = At(1, 2);
  plan.periodMs = 500;
  plan.count = 2;
  plan.button = c.button;
  plan.holdMs = c.holdMs;
  plan.dbl = c.dbl;
  ASSERT_TRUE(start(plan));
  run(2000);
  ASSERT_TRUE(command->finished());
  std::vector<std::pair<std::int64_t, std::string>> first;
  for (const Event &e : events) {
    const bool button = e.what.rfind("down", 0) == 0 || e.what.rfind("up", 0) == 0;
    if (e.ms < 500 && button) first.emplace_back(e.ms, e.what);
  }
  EXPECT_EQ(first, c.expected);
  // The second click is due a period after the first, whatever it took.
  EXPECT_EQ(timesOf("move 1,2"), (std::vector<std::int64_t>{0, 500}));
  EXPECT_EQ(command->finish().exitCode, pelorin::kExitDone);
  expectNoButtonLeftDown();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ClickRunButtons,
    ::testing::ValuesIn(std::vector<ButtonCase>{
        {"Left", kit::MouseButton::Left, 0, false, {{0, "down"}, {0, "up"}}},
        {"Right", kit::MouseButton::Right, 0, false, {{0, "down right"}, {0, "up right"}}},
        {"Middle", kit::MouseButton::Middle, 0, false, {{0, "down middle"}, {0, "up middle"}}},
        {"HeldRight", kit::MouseButton::Right, 40, false, {{0, "down right"}, {40, "up right"}}},
        {"Double", kit::MouseButton::Left, 0, true, {{0, "down"}, {0, "up"}, {100, "down"}, {100, "up"}}},
        {"HeldDouble",
         kit::MouseButton::Middle,
         20,
         true,
         {{0, "down middle"}, {20, "up middle"}, {120, "down middle"}, {140, "up middle"}}},
    }),
    [](const auto &param) { return std::string(param.param.name); });

// A time limit ends the run at its end: no click at or after it.
TEST_F(ClickRunTest, ATimeLimitEndsTheRunAtItsEnd) {
  ClickPlan plan = At(0, 0);
  plan.periodMs = 30;
  plan.forMs = 100;
  ASSERT_TRUE(start(plan));
  run(1000);
  ASSERT_TRUE(command->finished());
  EXPECT_EQ(timesOf("down"), (std::vector<std::int64_t>{0, 30, 60, 90}));
  EXPECT_EQ(platform.now(), 100);
  EXPECT_EQ(command->finish().exitCode, pelorin::kExitDone);
}

// Jittered periods stay in their bounds, measured from deadline to
// deadline, and never pile up.
TEST_F(ClickRunTest, JitteredClicksStayWithinTheirBounds) {
  ClickPlan plan = At(0, 0);
  plan.periodMs = 20;
  plan.jitterMs = 8;
  plan.count = 200;
  ASSERT_TRUE(start(plan));
  run(10'000);
  ASSERT_TRUE(command->finished());
  const std::vector<std::int64_t> downs = timesOf("down");
  ASSERT_EQ(downs.size(), 200u);
  std::vector<std::int64_t> gaps;
  std::adjacent_difference(downs.begin(), downs.end(), std::back_inserter(gaps));
  gaps.erase(gaps.begin());
  EXPECT_EQ(*std::min_element(gaps.begin(), gaps.end()), 12);
  EXPECT_EQ(*std::max_element(gaps.begin(), gaps.end()), 28);
  EXPECT_NEAR(static_cast<double>(downs.back()) / 199, 20.0, 1.5);
  command->finish();
}

// Every way of stopping ends the run at once, lets go of a held button and
// gives Ctrl+A back; the exit code is that of a run ended as asked.
enum class StopBy { Key, Command, Close };

void PrintTo(StopBy by, std::ostream *os) {
  *os << (by == StopBy::Key ? "CtrlA" : by == StopBy::Command ? "StopCommand" : "Signal");
}

class ClickRunStops : public ClickRunTest, public ::testing::WithParamInterface<StopBy> {};

TEST_P(ClickRunStops, EndTheRunWithNoButtonDown) {
  ClickPlan plan = At(3, 4);
  plan.periodMs = 100;
  plan.holdMs = 60;
  ASSERT_TRUE(start(plan));
  kit::fake::FakeForm *window = platform.lastForm;
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(platform.hotKeyRegistrations(), 1u); // Ctrl+A, while clicking
  run(230);                                      // the third click is held
  ASSERT_FALSE(command->finished());
  // The desktop's call under way fails once stopped, as a portal's call a
  // stop cancels: that is no click that could not land.
  platform.clicksLand = false;
  switch (GetParam()) {
  case StopBy::Key: window->pressKey(kit::kModControl, kit::kKeyA); break;
  case StopBy::Command: {
    const pelorin::CommandOutcome sent =
        pelorin::RunCommand(pelorin::CommandLine{Action::Stop, {}, {}}, platform, "pelorin");
    EXPECT_EQ(sent.exitCode, pelorin::kExitDone) << "a run of clicks answers --stop";
    break;
  }
  case StopBy::Close: window->pressClose(); break; // a signal, Ctrl+C
  }
  // Ended at once, without waiting for the hold or the clock.
  const std::int64_t stoppedAt = platform.now();
  collect();
  platform.runPosted();
  ASSERT_TRUE(command->finished());
  EXPECT_EQ(timesOf("down").size(), 3u);
  EXPECT_EQ(timesOf("up").back(), stoppedAt);
  EXPECT_EQ(command->finish().exitCode, pelorin::kExitDone);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), texts::kRunBlocked), 0);
  EXPECT_EQ(platform.hotKeyRegistrations(), 0u);
  expectNoButtonLeftDown();
}

INSTANTIATE_TEST_SUITE_P(Ways, ClickRunStops, ::testing::Values(StopBy::Key, StopBy::Command, StopBy::Close),
                         [](const auto &param) { return ::testing::PrintToString(param.param); });

// `--fix` is for windows: a run of clicks does not count as reached.
TEST_F(ClickRunTest, OnlyStopReachesARunOfClicks) {
  ASSERT_TRUE(start(At(0, 0)));
  EXPECT_EQ(pelorin::RunCommand(pelorin::CommandLine{Action::Fix, {}, {}}, platform, "pelorin").exitCode,
            pelorin::kExitNoneReached);
  EXPECT_FALSE(command->finished());
  command->stop();
  run(10);
  command->finish();
}

// Where the pointer is: read at the start where the desktop tells it,
// asked for with --at where it does not.
TEST_F(ClickRunTest, WithoutAPointTheRunClicksWhereThePointerIs) {
  platform.pointer = {77, 88};
  ClickPlan plan;
  plan.count = 1;
  ASSERT_TRUE(start(plan));
  run(10);
  EXPECT_EQ(timesOf("move 77,88"), std::vector<std::int64_t>{0});
  EXPECT_EQ(command->finish().exitCode, pelorin::kExitDone);
}

TEST_F(ClickRunTest, ADesktopThatHidesThePointerNeedsAPoint) {
  platform.desktopReach.pointerAtOnce = false;
  ClickPlan plan;
  plan.count = 1;
  EXPECT_FALSE(start(plan));
  const pelorin::CommandOutcome outcome = command->finish();
  EXPECT_EQ(outcome.exitCode, pelorin::kExitUsage);
  EXPECT_NE(outcome.text.find("--at"), std::string::npos);
  EXPECT_TRUE(events.empty()) << "nothing moved or clicked";
  EXPECT_EQ(platform.hotKeyRegistrations(), 0u);
}

// The desktop's answer to its consent: a refusal, or a desktop that could
// not be asked (in its words, or what stands in the way where its answer
// tells), is an error and nothing is clicked.
struct ConsentCase {
  const char *name;
  kit::InputAccess answer;
  kit::InputFailure kind;
  std::string text;
};

class ClickConsent : public ClickRunTest, public ::testing::WithParamInterface<ConsentCase> {};

TEST_P(ClickConsent, ANoIsAnErrorAndClicksNothing) {
  platform.consentNeeded = true;
  platform.consentAnswer = GetParam().answer;
  platform.consentFailure = "No such interface";
  platform.consentFailureKind = GetParam().kind;
  ASSERT_TRUE(start(At(5, 5)));
  run(100);
  ASSERT_TRUE(command->finished());
  const pelorin::CommandOutcome outcome = command->finish();
  EXPECT_EQ(outcome.exitCode, pelorin::kExitNoneReached);
  EXPECT_EQ(outcome.text, GetParam().text);
  EXPECT_TRUE(timesOf("down").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ClickConsent,
    ::testing::Values(ConsentCase{"Refused", kit::InputAccess::Refused, kit::InputFailure::Unknown,
                                  texts::kRunNotAllowed},
                      ConsentCase{"NotAsked", kit::InputAccess::Failed, kit::InputFailure::Unknown,
                                  texts::RunNotAsked(kit::InputFailure::Unknown, "No such interface")},
                      ConsentCase{"NoScreenSharing", kit::InputAccess::Failed, kit::InputFailure::NoScreenSharing,
                                  texts::RunNotAsked(kit::InputFailure::NoScreenSharing, "")}),
    [](const auto &param) { return std::string(param.param.name); });

// The end of the run reaches the loop even when the system first refuses
// to announce it (a full queue).
TEST_F(ClickRunTest, TheEndReachesTheLoopThroughAFullQueue) {
  platform.announcementsRefused = 3;
  ClickPlan plan = At(5, 5);
  plan.count = 1;
  ASSERT_TRUE(start(plan));
  run(1000);
  EXPECT_TRUE(command->finished());
  EXPECT_EQ(platform.announcementsRefused, 0);
  EXPECT_EQ(command->finish().exitCode, pelorin::kExitDone);
}

// The end of a run never keeps the UI thread: where the system refuses
// every announcement of the end, finishing still joins the click thread.
TEST_F(ClickRunTest, FinishingWaitsForNoAnnouncementOfTheEnd) {
  platform.announcementsRefused = std::numeric_limits<int>::max();
  ClickPlan plan = At(5, 5);
  plan.count = 1;
  ASSERT_TRUE(start(plan));
  run(50);
  ASSERT_EQ(timesOf("down").size(), 1u);
  ASSERT_FALSE(command->finished()) << "the end was announced after all";
  std::packaged_task<int()> finishing([this] { return command->finish().exitCode; });
  std::future<int> exitCode = finishing.get_future();
  std::thread ui(std::move(finishing));
  const bool ended = exitCode.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!ended) platform.announcementsRefused = 0; // lets a join that waits for an announcement end
  ui.join();
  EXPECT_TRUE(ended) << "finishing waited for the end to be announced";
  EXPECT_EQ(exitCode.get(), pelorin::kExitDone);
}

// A run that only a signal could end does not start: no stop key (the
// desktop has none, or another program holds Ctrl+A), no command channel
// and no limit. Any one of them lets it start.
struct StoppableCase {
  const char *name;
  bool keys;         // the desktop gives system-wide keys
  bool keyElsewhere; // another program holds Ctrl+A
  bool channel;      // the run's command channel opens
  std::uint64_t count;
  std::uint64_t forMs;
  std::string refusal; // empty: it starts
};

void PrintTo(const StoppableCase &c, std::ostream *os) { *os << c.name; }

class ClickRunStoppable : public ClickRunTest, public ::testing::WithParamInterface<StoppableCase> {};

TEST_P(ClickRunStoppable, StartsOnlyWhereSomethingCanEndIt) {
  const StoppableCase &c = GetParam();
  platform.desktopReach.globalKeys = c.keys;
  if (c.keyElsewhere) platform.heldElsewhere = {kit::kKeyA | kit::kModControl << 16};
  platform.windowsTakeCommands = c.channel;
  ClickPlan plan = At(5, 5);
  plan.periodMs = 10;
  plan.count = c.count;
  plan.forMs = c.forMs;
  if (!c.refusal.empty()) {
    EXPECT_FALSE(start(plan));
    run(100);
    const pelorin::CommandOutcome outcome = command->finish();
    EXPECT_EQ(outcome.exitCode, pelorin::kExitNoneReached);
    EXPECT_EQ(outcome.text, c.refusal);
    EXPECT_TRUE(outcome.error);
    EXPECT_TRUE(timesOf("down").empty()) << "clicked";
    EXPECT_TRUE(lines.empty()) << "said twice";
    EXPECT_EQ(platform.hotKeyRegistrations(), 0u);
    return;
  }
  ASSERT_TRUE(start(plan));
  run(25);
  EXPECT_FALSE(timesOf("down").empty());
  command->stop();
  run(100);
  ASSERT_TRUE(command->finished());
  EXPECT_EQ(command->finish().exitCode, pelorin::kExitDone);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ClickRunStoppable,
    ::testing::ValuesIn(std::vector<StoppableCase>{
        {"NoKeysNoChannel", false, false, false, 0, 0, texts::RunNothingStops(kit::HotKeyOutcome::Unavailable)},
        {"KeyHeldElsewhereNoChannel", true, true, false, 0, 0, texts::RunNothingStops(kit::HotKeyOutcome::Refused)},
        {"NoKeysNoChannelButACount", false, false, false, 1000, 0, ""},
        {"NoKeysNoChannelButATime", false, false, false, 0, 60'000, ""},
        {"NoKeysButTheChannel", false, false, true, 0, 0, ""},
        {"KeyHeldElsewhereButTheChannel", true, true, true, 0, 0, ""},
        {"KeysButNoChannel", true, false, false, 0, 0, ""},
    }),
    [](const auto &param) { return std::string(param.param.name); });

// Where the desktop answers for Ctrl+A later (the portals), the run says
// how it turned out as the window does, and clicking goes on.
struct LaterKeyCase {
  const char *name;
  kit::HotKeyOutcome outcome;
  const char *said; // nullptr: nothing
};

void PrintTo(const LaterKeyCase &c, std::ostream *os) { *os << c.name; }

class ClickRunLaterKey : public ClickRunTest, public ::testing::WithParamInterface<LaterKeyCase> {};

TEST_P(ClickRunLaterKey, ItsOutcomeIsSaidAndClickingGoesOn) {
  const LaterKeyCase &c = GetParam();
  platform.keysAnswerLater = true;
  ClickPlan plan = At(5, 5);
  plan.periodMs = 10;
  ASSERT_TRUE(start(plan));
  run(25);
  ASSERT_TRUE(platform.lastForm->settleHotKey(kit::kModControl, kit::kKeyA, c.outcome));
  const std::size_t before = timesOf("down").size();
  run(50);
  EXPECT_FALSE(command->finished());
  EXPECT_GT(timesOf("down").size(), before) << "clicking stopped";
  EXPECT_EQ(lines, c.said ? std::vector<std::string>{c.said} : std::vector<std::string>{});
  // Given, the key stops the run.
  platform.lastForm->pressKey(kit::kModControl, kit::kKeyA);
  if (!command->finished()) command->stop();
  run(10);
  EXPECT_EQ(command->finish().exitCode, pelorin::kExitDone);
  EXPECT_EQ(platform.hotKeyRegistrations(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ClickRunLaterKey,
    ::testing::Values(LaterKeyCase{"Taken", kit::HotKeyOutcome::Taken, nullptr},
                      LaterKeyCase{"HeldElsewhere", kit::HotKeyOutcome::Refused, texts::kRunStopKeyHeldElsewhere},
                      LaterKeyCase{"Declined", kit::HotKeyOutcome::Declined, texts::kRunStopKeyDeclined},
                      LaterKeyCase{"NoKeysAfterAll", kit::HotKeyOutcome::Unavailable, texts::kRunNoStopKey},
                      LaterKeyCase{"FailedSaysNothing", kit::HotKeyOutcome::Failed, nullptr}),
    [](const auto &param) { return std::string(param.param.name); });

// A key not given to a run that nothing else could end ends it, and says why.
TEST_F(ClickRunTest, AKeyNotGivenEndsARunNothingElseCouldStop) {
  platform.keysAnswerLater = true;
  platform.windowsTakeCommands = false;
  ClickPlan plan = At(5, 5);
  plan.periodMs = 10;
  ASSERT_TRUE(start(plan));
  run(25);
  ASSERT_TRUE(platform.lastForm->settleHotKey(kit::kModControl, kit::kKeyA, kit::HotKeyOutcome::Declined));
  const std::int64_t settledAt = platform.now();
  run(100);
  ASSERT_TRUE(command->finished());
  const pelorin::CommandOutcome outcome = command->finish();
  EXPECT_EQ(outcome.exitCode, pelorin::kExitNoneReached);
  EXPECT_EQ(outcome.text, texts::RunNothingStops(kit::HotKeyOutcome::Declined));
  EXPECT_LE(timesOf("down").back(), settledAt);
  expectNoButtonLeftDown();
}

// Clicks that do not land are said once, and clicking goes on.
TEST_F(ClickRunTest, BlockedClicksAreSaidOnceAndClickingGoesOn) {
  platform.clicksLand = false;
  ClickPlan plan = At(5, 5);
  plan.periodMs = 50;
  plan.count = 6;
  ASSERT_TRUE(start(plan, true));
  run(1000);
  ASSERT_TRUE(command->finished());
  EXPECT_EQ(timesOf("down").size(), 6u);
  EXPECT_EQ(command->finish().exitCode, pelorin::kExitDone);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), texts::kRunBlocked), 1);
}

// On a terminal: a progress line at most ten times a second, and the
// summary at the end.
TEST_F(ClickRunTest, ProgressIsShownAtMostTenTimesASecondThenSummed) {
  ClickPlan plan = At(5, 5);
  plan.periodMs = 10;
  plan.count = 100;
  ASSERT_TRUE(start(plan, true));
  run(5000);
  ASSERT_TRUE(command->finished());
  command->finish();
  EXPECT_GE(progressLines.size(), 8u);
  EXPECT_LE(progressLines.size(), 10u);
  EXPECT_EQ(lines, std::vector<std::string>{texts::ClickSummary(100, 0.99)});
}

} // namespace
