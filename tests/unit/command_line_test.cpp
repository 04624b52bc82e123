// The command line: the table of arguments, what each action says and
// returns, and the running window acting on a command as on its key or
// its button.

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <sstream>

#include "app/command_line.h"
#include "pelorin_fixture.h"
#include "ui/config.h"
#include "ui/form1_desc.h"

namespace {

using pelorin::Action;

struct ArgsCase {
  const char *name;
  // The arguments leave out the program's name, so an empty list stands for a bare start, which
  // must give RunWindow.
  std::vector<std::string> args;
  Action action;
  std::string error; // for Action::Error
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name on a
// failure. It has to stay in the namespace of the type, or the report falls back to a dump of
// bytes.
void PrintTo(const ArgsCase &c, std::ostream *os) { *os << c.name; }

class CommandLineParse : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(CommandLineParse, GivesTheAction) {
  const ArgsCase &c = GetParam();
  const pelorin::CommandLine line = pelorin::ParseCommandLine(c.args);
  EXPECT_EQ(line.action, c.action);
  // Compared for the accepted lines too: their rows hold "", so a parser that leaves a message
  // beside a good action fails.
  EXPECT_EQ(line.error, c.error);
}

namespace texts = pelorin::texts;

// "/?" is --help in the Windows edition only; elsewhere it is a path.
#ifdef _WIN32
const ArgsCase kSlashQuestionMark{"SlashQuestionMark", {"/?"}, Action::Help, ""};
#else
// Here the slash has no special meaning, so the argument is refused just as the bare word "fix"
// is.
const ArgsCase kSlashQuestionMark{"SlashQuestionMarkIsAPathHere", {"/?"}, Action::Error, texts::ExtraArgument("/?")};
#endif

// Two refusals are told apart. A dash with something after it is an unknown option, even "--"
// alone, while a bare word, "-" and the empty string are extra arguments. With two arguments the
// first decides if it is unknown; if it is known, the second is the one named, so {"--fix",
// "--stop"} complains of "--stop". The names become test names and must be unique.
INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineParse,
                         ::testing::ValuesIn(std::vector<ArgsCase>{
                             {"None", {}, Action::RunWindow, ""},
                             {"Fix", {"--fix"}, Action::Fix, ""},
                             {"Stop", {"--stop"}, Action::Stop, ""},
                             {"Start", {"--start"}, Action::Start, ""},
                             {"Help", {"--help"}, Action::Help, ""},
                             {"ShortHelp", {"-h"}, Action::Help, ""},
                             {"Version", {"--version"}, Action::Version, ""},
                             {"Unknown", {"--bogus"}, Action::Error, texts::UnknownOption("--bogus")},
                             {"UnknownShort", {"-x"}, Action::Error, texts::UnknownOption("-x")},
                             {"CaseMatters", {"--FIX"}, Action::Error, texts::UnknownOption("--FIX")},
                             {"PrefixIsNotEnough", {"--fi"}, Action::Error, texts::UnknownOption("--fi")},
                             {"WithValue", {"--fix=1"}, Action::Error, texts::UnknownOption("--fix=1")},
                             {"DoubleDash", {"--"}, Action::Error, texts::UnknownOption("--")},
                             {"NotAnOption", {"fix"}, Action::Error, texts::ExtraArgument("fix")},
                             {"LoneDash", {"-"}, Action::Error, texts::ExtraArgument("-")},
                             {"Empty", {""}, Action::Error, texts::ExtraArgument("")},
                             {"TwoOptions", {"--fix", "--stop"}, Action::Error, texts::ExtraArgument("--stop")},
                             {"OptionTwice", {"--stop", "--stop"}, Action::Error, texts::ExtraArgument("--stop")},
                             {"OptionAndFile", {"--help", "x"}, Action::Error, texts::ExtraArgument("x")},
                             {"UnknownFirst", {"--bogus", "--fix"}, Action::Error, texts::UnknownOption("--bogus")},
                             kSlashQuestionMark,
                         }),
                         [](const auto &param) { return std::string(param.param.name); });

// What each action says and returns, on the fake backend.
struct OutcomeCase {
  const char *name;
  std::vector<std::string> args;
  // Decides whether a form is created and run before the command is sent; false stands for no copy
  // to reach.
  bool windowRunning;
  // Whether the fake platform offers a way to reach another copy. The rows without it expect 3
  // although a window is running, so this failure is told apart from the 1 of nobody running.
  bool channel;
  int exitCode;
  // The whole text, compared exactly; a command that reached its window must leave it empty.
  std::string text;
  bool error;
};

void PrintTo(const OutcomeCase &c, std::ostream *os) { *os << c.name; }

class CommandLineOutcome : public ::testing::TestWithParam<OutcomeCase> {};

// Parser and runner are tested as one path: the parsed line goes straight into RunCommand, so a
// usage error has to travel through it and come out as exit code 2 with the program's name in
// front.
TEST_P(CommandLineOutcome, SaysWhatItMustAndExitsWithItsCode) {
  const OutcomeCase &c = GetParam();
  kit::fake::FakePlatform platform;
  platform.commandChannel = c.channel;
  kit::Application app(platform);
  if (c.windowRunning) {
    app.CreateForm<pelorin::TForm1>();
    // Run has to come back here with the form still able to answer, since the next call sends it a
    // command.
    app.Run();
  }
  const pelorin::CommandOutcome outcome = pelorin::RunCommand(pelorin::ParseCommandLine(c.args), platform, "pelorin");
  EXPECT_EQ(outcome.exitCode, c.exitCode);
  EXPECT_EQ(outcome.text, c.text);
  EXPECT_EQ(outcome.error, c.error);
}

#ifdef _WIN32
constexpr bool kSlashHelp = true; // the Windows edition's usage names /?
#else
constexpr bool kSlashHelp = false;
#endif
const std::string kUsage = texts::Usage("pelorin", kSlashHelp);
// Starts with a line break because it is appended to the error: "pelorin: ", the reason, then the
// hint on a second line with no line break after it.
const std::string kTryHelp = "\nTry 'pelorin --help' for more information.";

// The usage errors run with a window up and still expect 2, so a bad line is refused even when
// there is a copy to reach.
INSTANTIATE_TEST_SUITE_P(
    Actions, CommandLineOutcome,
    ::testing::ValuesIn(std::vector<OutcomeCase>{
        {"Help", {"--help"}, false, true, 0, kUsage, false},
        {"Version",
         {"--version"},
         false,
         true,
         0,
         "pelorin " PELORIN_VERSION
         "\nCopyright (C) 2026 Karvesta\nLicense: MIT <https://opensource.org/licenses/MIT>\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n",
         false},
        // A usage error is one line and a hint, never the whole usage.
        {"Unknown", {"--bogus"}, true, true, 2, "pelorin: " + texts::UnknownOption("--bogus") + kTryHelp, true},
        {"Extra", {"--fix", "x"}, true, true, 2, "pelorin: " + texts::ExtraArgument("x") + kTryHelp, true},
        {"FixReachesTheWindow", {"--fix"}, true, true, 0, "", false},
        {"StopReachesTheWindow", {"--stop"}, true, true, 0, "", false},
        {"StartReachesTheWindow", {"--start"}, true, true, 0, "", false},
        {"FixWithNoneRunning", {"--fix"}, false, true, 1, texts::kNoCopyRunning, true},
        {"StopWithNoneRunning", {"--stop"}, false, true, 1, texts::kNoCopyRunning, true},
        {"StartWithNoneRunning", {"--start"}, false, true, 1, texts::kNoCopyRunning, true},
        {"StartWithNoSessionBus", {"--start"}, true, false, 3, texts::kNoSessionBus, true},
        {"NoSessionBus", {"--stop"}, true, false, 3, texts::kNoSessionBus, true},
    }),
    [](const auto &param) { return std::string(param.param.name); });

// A schedule is taken only where its shortest period (the period minus the
// jitter) is longer than a whole click: the hold, or for a double click two
// holds and the pause between them. Otherwise exit 2 with the reason.
struct ScheduleCase {
  const char *name;
  std::vector<std::string> options; // after "click"
  std::uint64_t shortestMs;         // 0: taken
  // The length of a whole click that the refusal must name; for a double click the pause is 100
  // ms, so a hold of 10 gives 10 + 100 + 10 = 120.
  std::uint64_t clickMs;
  // Passed to the expected message of a refusal only. The click itself is made double by
  // "--double" among the options, so the two must agree in each refused row.
  bool dbl;
};

void PrintTo(const ScheduleCase &c, std::ostream *os) { *os << c.name; }

class ClickSchedule : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(ClickSchedule, IsTakenOnlyWhereEveryPeriodHoldsAWholeClick) {
  const ScheduleCase &c = GetParam();
  std::vector<std::string> args{"click"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const pelorin::CommandLine line = pelorin::ParseCommandLine(args);
  if (c.shortestMs == 0) {
    EXPECT_EQ(line.action, Action::Click) << line.error;
    // A taken schedule ends the test here, before RunCommand, so no clicking is run from this
    // table.
    return;
  }
  // Fatal, because the checks below compare a reason that only a refused line carries.
  ASSERT_EQ(line.action, Action::Error);
  EXPECT_EQ(line.error, texts::ScheduleTooTight(c.shortestMs, c.clickMs, c.dbl));
  // No window is created on this platform: the refusal must come from the parsed line alone.
  kit::fake::FakePlatform platform;
  const pelorin::CommandOutcome outcome = pelorin::RunCommand(line, platform, "pelorin");
  EXPECT_EQ(outcome.exitCode, pelorin::kExitUsage);
  EXPECT_EQ(outcome.text, "pelorin: " + line.error + kTryHelp);
}

// The rows sit on both sides of the limit, where equal is already too tight. Period 100 with
// jitter 49 leaves 51, enough for a hold of 50; jitter 50 leaves 50 and is refused. A double click
// with hold 20 takes 20 + 100 + 20 = 140, so a period of 141 is taken. With no hold given, the
// double click still needs its pause of 100.
INSTANTIATE_TEST_SUITE_P(
    Options, ClickSchedule,
    ::testing::ValuesIn(std::vector<ScheduleCase>{
        {"HoldBelowThePeriod", {"--period", "100", "--hold", "99"}, 0, 0, false},
        {"HoldOfThePeriod", {"--period", "100", "--hold", "100"}, 100, 100, false},
        {"JitterLeavesRoomForTheHold", {"--period", "100", "--jitter", "49", "--hold", "50"}, 0, 0, false},
        {"JitterEatsTheHold", {"--period", "100", "--jitter", "90", "--hold", "50"}, 10, 50, false},
        {"JitterDownToTheHold", {"--period", "100", "--jitter", "50", "--hold", "50"}, 50, 50, false},
        {"DoubleWithRoom", {"--double", "--hold", "20", "--period", "141"}, 0, 0, true},
        {"DoubleHoldsTwiceAndPauses", {"--double", "--hold", "100", "--period", "150"}, 150, 300, true},
        {"DoublePauseAlone", {"--double", "--period", "100"}, 100, 100, true},
        {"DoubleAndJitter", {"--double", "--period", "300", "--jitter", "200", "--hold", "10"}, 100, 120, true},
    }),
    [](const auto &param) { return std::string(param.param.name); });

// Where the system tells rights apart (Windows), a process of lower rights
// may fix the point of an elevated copy or stop it, never start it.
TEST(CommandRights, OnlyFixAndStopComeFromLowerRights) {
  const struct {
    const kit::FormDesc &desc;
    const char *command;
    bool fromLowerRights;
  } cases[] = {
      {pelorin::Form1Description(), pelorin::kFixCommand, true},
      {pelorin::Form1Description(), pelorin::kStopCommand, true},
      {pelorin::Form1Description(), pelorin::kStartCommand, false},
      {pelorin::ClickRunDescription(), pelorin::kStopCommand, true},
  };
  for (const auto &c : cases) {
    // The index belongs to one description, so the stop command is looked up afresh in each of the
    // two. A negative index means the command is not there, and the assertion stops before it is
    // used.
    const int index = c.desc.commandIndex(c.command);
    ASSERT_GE(index, 0) << c.desc.className << " " << c.command;
    EXPECT_EQ(c.desc.takesFromLowerRights(index), c.fromLowerRights) << c.desc.className << " " << c.command;
  }
  // The rows above check only the commands they name, so a fourth one would go unnoticed without
  // this count.
  EXPECT_EQ(pelorin::Form1Description().commands.size(), 3u)
      << "a new command: say whether it may come from lower rights";
}

TEST(CommandLineTexts, TheUsageNamesEveryOptionEveryExitCodeAndTheProgram) {
  for (const char *option : {"--fix", "--stop", "--start", "--help", "-h", "--version", "click"}) {
    EXPECT_NE(kUsage.find(option), std::string::npos) << option;
  }
  for (const std::string_view option : pelorin::ClickOptionNames()) {
    // The space after the name keeps an option from being found merely as the beginning of a
    // longer one.
    EXPECT_NE(kUsage.find(std::string(option) + " "), std::string::npos) << option;
  }
  // Without the second argument the usage leaves "/?" out, which is checked on every system, as is
  // the form that asks for it.
  EXPECT_EQ(texts::Usage("pelorin").find("/?"), std::string::npos) << "/? is the Windows edition's";
  EXPECT_NE(texts::Usage("Pelorin.exe", true).find("/?"), std::string::npos);
  for (int code : {pelorin::kExitDone, pelorin::kExitNoneReached, pelorin::kExitUsage, pelorin::kExitNoSession,
                   pelorin::kExitOutput}) {
    // A code counts only at the start of a line, indented by two spaces and followed by two, so a
    // digit elsewhere in the text does not pass for it.
    EXPECT_NE(kUsage.find("\n  " + std::to_string(code) + "  "), std::string::npos) << code;
  }
  // Positions are compared, not texts: the usage line must start at the same place whatever the
  // program is called.
  EXPECT_EQ(texts::Usage("Pelorin.exe").find("Usage: Pelorin.exe "), kUsage.find("Usage: pelorin "));
}

#ifndef _WIN32
// What --help writes where, and what a stream that refuses it makes of the
// exit code: the text is flushed and checked, as a closed or full standard
// output must not pass for success.
struct WriteCase {
  const char *name;
  std::vector<std::string> args;
  // Each flag swaps one stream for /dev/full; the other is a temporary file.
  bool outFull, errFull;
  int exitCode;
  bool errSaysWhy; // the write error is told on the standard error
};

void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

class CommandLineWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(CommandLineWrite, AnOutputThatCannotBeWrittenIsAnError) {
  const WriteCase &c = GetParam();
  kit::fake::FakePlatform platform;
  // /dev/full takes the bytes into its buffer and refuses them at the flush.
  std::FILE *out = c.outFull ? std::fopen("/dev/full", "w") : std::tmpfile();
  // A temporary file is open for both writing and reading, which lets the test read back what was
  // said.
  std::FILE *err = c.errFull ? std::fopen("/dev/full", "w") : std::tmpfile();
  ASSERT_TRUE(out && err);
  // The returned code is the outcome's own unless the standard output refuses the text, which
  // turns it into 4.
  const int code = pelorin::WriteOutcome(pelorin::RunCommand(pelorin::ParseCommandLine(c.args), platform, "pelorin"),
                                         out, err, "pelorin");
  EXPECT_EQ(code, c.exitCode);
  if (!c.errFull) {
    // A stream that was written to must be repositioned before it is read.
    std::rewind(err);
    char said[512] = {};
    const std::size_t n = std::fread(said, 1, sizeof said - 1, err);
    const std::string text(said, n);
    // Only the start is matched: the expected text is built with an empty reason, as the reason
    // for the failed write is not fixed here. Rows that expect no write error require that the
    // text does not begin this way.
    EXPECT_EQ(text.find(texts::OutputError("pelorin", "")) == 0, c.errSaysWhy) << text;
  }
  std::fclose(out);
  std::fclose(err);
}

// A full standard error does not change the code: the usage error stays 2 and the unreached
// command stays 1. Help and version go to the standard output, so a refusal there gives 4, even
// when the standard error cannot tell of it.
INSTANTIATE_TEST_SUITE_P(Streams, CommandLineWrite,
                         ::testing::ValuesIn(std::vector<WriteCase>{
                             {"HelpWritten", {"--help"}, false, false, 0, false},
                             {"HelpToAFullOutput", {"--help"}, true, false, 4, true},
                             {"VersionToAFullOutput", {"--version"}, true, false, 4, true},
                             {"VersionToAFullOutputAndError", {"--version"}, true, true, 4, false},
                             {"UsageErrorToAFullError", {"--bogus"}, false, true, 2, false},
                             {"CommandErrorToFullStreams", {"--fix"}, true, true, 1, false},
                         }),
                         [](const auto &param) { return std::string(param.param.name); });
#endif

// The log with the hot keys' atoms, numbered afresh for each window, named
// by their slots.
Log BySlot(Log log, const pelorin::TForm1 &form) {
  for (std::string &entry : log) {
    // The entry is taken apart at white space and compared word by word, so an atom 12 is not
    // replaced inside 120.
    std::istringstream words(entry);
    std::string word, named;
    while (words >> word) {
      for (int slot = 0; slot < pelorin::HotKeyTable::kSlots; ++slot) {
        // Once replaced, the word holds a space and can no longer equal the number of a later
        // slot.
        if (word == std::to_string(form.HotKeyAtoms[slot])) word = "slot " + std::to_string(slot);
      }
      named += (named.empty() ? "" : " ") + word;
    }
    entry = named;
  }
  return log;
}

Log WithoutSends(Log log) {
  // Searching backwards from position 0 can match only there, so this tests for the prefix. The
  // sends are dropped because a key press or a button has none, and the logs could not be equal
  // with them.
  std::erase_if(log, [](const std::string &e) { return e.rfind("send ", 0) == 0; });
  return log;
}

// A command sent from another process does what its key does, on the
// same window state, whatever the window is doing.
struct KeyCase {
  const char *name;
  const char *option;
  // The key press that must have the same effect as the option.
  std::uint32_t modifiers, key;
};

void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

class CommandActsLikeItsKey : public PelorinTest, public ::testing::WithParamInterface<KeyCase> {
protected:
  // Clicking at 100 ms with the point still following the pointer.
  void startClicking() {
    window->type("EditClickTime", "100");
    window->click("Button3");
    platform.advance(250);
    // Emptied so that the log compared later begins after the clicking has started.
    platform.take();
  }
  struct Seen {
    bool tracking, clicking;
    Log log;
  };
  Seen afterwards() {
    // Five periods of 100 ms, so clicking that still runs shows in the log and not only in the
    // timer's state.
    platform.advance(500);
    return {form->TimerGetXY.Enabled(), !clickingIdle(), BySlot(platform.take(), *form)};
  }
  int send() {
    // Takes the whole path of a second process, from the argument to the exit code, on the fake
    // platform that the window itself runs on.
    return pelorin::RunCommand(pelorin::ParseCommandLine({GetParam().option}), platform, "pelorin").exitCode;
  }
  static std::vector<std::string> withoutSends(Log log) { return WithoutSends(std::move(log)); }
};

TEST_P(CommandActsLikeItsKey, WhileClicking) {
  startClicking();
  window->pressKey(GetParam().modifiers, GetParam().key);
  const Seen byKey = afterwards();

  // The second run needs a new window in the same starting state. Its hot keys get new atoms,
  // which is why the logs are compared by slot, and the entries of the teardown are thrown away.
  app->DestroyForms();
  platform.take();
  start();
  startClicking();
  EXPECT_EQ(send(), 0);
  const Seen byCommand = afterwards();
  EXPECT_EQ(byCommand.tracking, byKey.tracking);
  EXPECT_EQ(byCommand.clicking, byKey.clicking);
  EXPECT_EQ(withoutSends(byCommand.log), byKey.log);
  // Both are on before the key: fix must end the tracking and stop must end the clicking. Were
  // both still on, the two runs would agree only because neither did anything.
  EXPECT_FALSE(byKey.tracking && byKey.clicking) << "the key changed nothing";
}

TEST_P(CommandActsLikeItsKey, WhileANoticeIsOpen) {
  startClicking();
  // Starting again with the point missing says so; clicking runs on.
  window->type("Edit_X", "");
  // None of these starting values is the result of a command that acted, so a notice that never
  // opens fails the test.
  int exitCode = -1;
  bool tracking = true, clicking = true;
  // Called while the notice is up. The state is read here, not after the click returns, to show
  // that the command acts at once and does not wait for the notice to be closed.
  platform.whileModal = [&](const std::string &) {
    exitCode = send();
    tracking = form->TimerGetXY.Enabled();
    clicking = !clickingIdle();
  };
  window->click("Button3");
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(count(platform.take(), "notice Pelorin|" + std::string(texts::kSetPoint)), 1);
  // Return belongs to the fix row; the other row is stop. Fix ends the tracking and leaves the
  // clicking, stop the reverse.
  const bool fix = GetParam().key == kit::kKeyReturn;
  EXPECT_EQ(tracking, !fix) << "acted inside the notice's loop";
  EXPECT_EQ(clicking, fix);
}

TEST_P(CommandActsLikeItsKey, NothingActsOnceTheWindowIsClosed) {
  startClicking();
  window->pressClose();
  // Closed, not yet torn down: the command is answered, nothing acts.
  EXPECT_EQ(send(), 0);
  // Both stay as they were before the close, so neither fix nor stop has touched the form,
  // although the sender got 0.
  EXPECT_TRUE(form->TimerGetXY.Enabled());
  EXPECT_FALSE(clickingIdle());
  EXPECT_EQ(withoutSends(platform.take()), Log{});
  app->DestroyForms();
  platform.take();
  // Gone: nobody answers.
  EXPECT_EQ(send(), pelorin::kExitNoneReached);
  // Ten periods of the earlier clicking: a timer that outlived its window would leave clicks in
  // the log.
  platform.advance(1000);
  EXPECT_EQ(withoutSends(platform.take()), Log{});
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandActsLikeItsKey,
                         ::testing::Values(KeyCase{"Fix", "--fix", kit::kModNone, kit::kKeyReturn},
                                           KeyCase{"Stop", "--stop", kit::kModControl, kit::kKeyA}),
                         [](const auto &param) { return std::string(param.param.name); });

// --start presses the start button of the running window, with its fields
// as they are: a notice for a field left empty, a restart while clicking,
// the notice of Ctrl+A held elsewhere. The sender is answered before any
// notice opens, so a copy with a notice up still counts as reached.
struct ButtonCase {
  const char *name;
  // What is typed into the fields before the press; "" leaves that field empty.
  const char *x, *y, *period;
  bool clickingAlready;
  bool stopKeyHeldElsewhere;
  const char *notice; // the notice the button opens; nullptr: none
  bool clicks;        // clicking runs afterwards
};

void PrintTo(const ButtonCase &c, std::ostream *os) { *os << c.name; }

class StartActsLikeItsButton : public PelorinTest, public ::testing::WithParamInterface<ButtonCase> {
protected:
  void arrange() {
    const ButtonCase &c = GetParam();
    // The key is in the low bits and its modifiers start at bit 16; the shift binds tighter than
    // the "or". Set before the start button is pressed, so that the press meets the key already
    // taken.
    if (c.stopKeyHeldElsewhere) platform.heldElsewhere = {kit::kKeyA | kit::kModControl << 16};
    // The first start uses values of its own, so a restart with 30, 40 and 70 can be told from
    // clicking that merely went on.
    if (c.clickingAlready) {
      prepare("10", "20", "100");
      window->click("Button3");
      platform.advance(250);
    }
    prepare(c.x, c.y, c.period);
    platform.advance(30);
    platform.take();
  }
  struct Seen {
    bool clicking;
    // Shows whether a restart took over the new period, which the clicking flag alone would not
    // tell.
    std::uint32_t period;
    Log log;
  };
  Seen afterwards() {
    platform.advance(500);
    return {!clickingIdle(), form->Timer_Click.Interval(), BySlot(WithoutSends(platform.take()), *form)};
  }
};

TEST_P(StartActsLikeItsButton, OnTheSameFields) {
  const ButtonCase &c = GetParam();
  arrange();
  window->click("Button3");
  const Seen byButton = afterwards();
  EXPECT_EQ(byButton.clicking, c.clicks);
  // A row without a notice looks for the empty string and expects to find it no times.
  const std::string notice = c.notice ? "notice Pelorin|" + std::string(c.notice) : "";
  EXPECT_EQ(count(byButton.log, notice), c.notice ? 1 : 0);

  app->DestroyForms();
  platform.take();
  // Cleared before the new window is made, so that it starts as the first one did; arrange() sets
  // it again where the row asks for it.
  platform.heldElsewhere.clear();
  start();
  arrange();
  // True only while RunCommand is on the stack. A notice that opens in that time is recorded by
  // the callback, one that opens later, in afterwards(), is not.
  bool sending = true, boxWhileSending = false;
  platform.whileModal = [&](const std::string &) { boxWhileSending = boxWhileSending || sending; };
  EXPECT_EQ(pelorin::RunCommand(pelorin::ParseCommandLine({"--start"}), platform, "pelorin").exitCode, 0);
  sending = false;
  const Seen byCommand = afterwards();
  // The callback holds references to locals of this test, while the platform belongs to the
  // fixture and outlives them.
  platform.whileModal = nullptr;
  EXPECT_FALSE(boxWhileSending) << "the sender waited for the notice";
  EXPECT_EQ(byCommand.clicking, byButton.clicking);
  EXPECT_EQ(byCommand.period, byButton.period);
  // The strictest check: the same clicks, notices and hot keys in the same order, with the sends
  // left out and the atoms named by slot.
  EXPECT_EQ(byCommand.log, byButton.log);
}

// A notice does not always mean that nothing runs: emptying the point while clicking leaves the
// old clicking on, and a stop key held elsewhere is reported while the clicking starts.
INSTANTIATE_TEST_SUITE_P(Fields, StartActsLikeItsButton,
                         ::testing::ValuesIn(std::vector<ButtonCase>{
                             {"Starts", "10", "20", "100", false, false, nullptr, true},
                             {"PointMissing", "", "20", "100", false, false, texts::kSetPoint, false},
                             {"PeriodMissing", "10", "20", "", false, false, texts::kSetPeriod, false},
                             {"RestartsWhileClicking", "30", "40", "70", true, false, nullptr, true},
                             {"PointEmptiedWhileClicking", "30", "", "70", true, false, texts::kSetPoint, true},
                             {"StopKeyHeldElsewhere", "10", "20", "100", false, true, texts::kStopKeyHeldElsewhere,
                              true},
                         }),
                         [](const auto &param) { return std::string(param.param.name); });

// A start that comes as the window closes presses nothing.
TEST_F(PelorinTest, StartPressesNothingOnceTheWindowIsClosed) {
  prepare("10", "20", "100");
  // Holds back the press that the command has posted. The sender already has its 0, and the window
  // closes before the press is let go, which is the order under test.
  platform.holdPosted = true;
  EXPECT_EQ(pelorin::RunCommand(pelorin::ParseCommandLine({"--start"}), platform, "pelorin").exitCode, 0);
  window->pressClose();
  platform.holdPosted = false;
  // Time for the held press to arrive and for five periods of 100 ms, so a start that got through
  // would show as clicks.
  platform.advance(500);
  EXPECT_TRUE(clickingIdle());
  EXPECT_EQ(WithoutSends(takeClicksAndBoxes()), Log{});
}

} // namespace
