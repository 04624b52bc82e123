// The command line end to end: Pelorin.exe --fix, --stop and --start reach
// the copies running in the session as Enter, Ctrl+A and the start button
// do; the other options answer on the standard streams handed to them
// (pipes here) and never open a window.

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "kit/win32/win32_commands.h"
#include "ui/form1_desc.h"
#include "ui/texts.h"

namespace e2e {
namespace {

constexpr POINT kPoint{100, 150};
constexpr POINT kElsewhere{137, 191};

std::wstring exeFile() {
  wchar_t buf[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableW(L"PELORIN_EXE", buf, static_cast<DWORD>(std::size(buf)));
  return std::wstring(buf, n);
}

struct Finished {
  DWORD exitCode = 0;
  std::string out, err;
  bool windowShown = false; // a window of that process showed while it ran
  std::string boxText;      // the message box it showed (closed with OK)
};

struct Shown {
  DWORD pid;
  HWND box = nullptr;
  bool other = false;
};

BOOL CALLBACK findShown(HWND hwnd, LPARAM data) {
  auto *f = reinterpret_cast<Shown *>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != f->pid || !IsWindowVisible(hwnd)) return TRUE;
  if (ClassName(hwnd) == "#32770") {
    f->box = hwnd;
  } else {
    f->other = true;
  }
  return TRUE;
}

BOOL CALLBACK boxText(HWND child, LPARAM data) {
  if (ClassName(child) == "Static") *reinterpret_cast<std::string *>(data) += WindowText(child);
  return TRUE;
}

// Runs Pelorin.exe with the arguments to its end (see Command). A box it
// shows is read and closed with OK; a window other than a box ends it.
Finished run(const std::wstring &args, bool handDown = true, bool closedOut = false) {
  Command command(args, !handDown   ? Command::Streams::None
                        : closedOut ? Command::Streams::ClosedOut
                                    : Command::Streams::Pipes);
  Finished f;
  const auto deadline = Clock::now() + 30s;
  while (!command.waitExit(20ms) && Clock::now() < deadline) {
    Shown shown{command.pid()};
    EnumWindows(findShown, reinterpret_cast<LPARAM>(&shown));
    if (shown.box || shown.other) f.windowShown = true;
    if (shown.other) break;
    if (shown.box) {
      std::string text;
      EnumChildWindows(shown.box, boxText, reinterpret_cast<LPARAM>(&text));
      if (text.empty()) continue; // still being filled in
      f.boxText = text;
      PostMessageW(shown.box, WM_COMMAND, IDOK, 0);
    }
  }
  if (command.running()) command.kill();
  f.exitCode = command.exitCode();
  f.out = command.out();
  f.err = command.err();
  return f;
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class CommandLineE2E : public ::testing::Test {
protected:
  static bool fieldsShow(const Pelorin &p, POINT at) {
    return p.text("Edit_X") == std::to_string(at.x) && p.text("Edit_Y") == std::to_string(at.y);
  }
  // Top left, away from the centred windows.
  Recorder recorder{RECT{20, 20, 320, 320}};
};

TEST_F(CommandLineE2E, StopStopsACopyThatIsClicking) {
  Pelorin p;
  MovePointer(kPoint.x, kPoint.y);
  ASSERT_TRUE(WaitFor([&] { return fieldsShow(p, kPoint); }, 5s));
  ASSERT_EQ(run(L"--fix").exitCode, 0u);
  p.setText("EditClickTime", "50");
  recorder.clear();
  p.click("Button3");
  ASSERT_TRUE(WaitFor([&] { return recorder.downs().size() >= 3; }, 5s)) << "clicking did not start";

  const Finished stop = run(L"--stop");
  const auto answered = Clock::now();
  EXPECT_EQ(stop.exitCode, 0u) << stop.err;
  EXPECT_EQ(stop.out + stop.err, "");
  // Presses stop arriving: a quiet spell of ten periods comes, and the last
  // press is the one under way when the copy answered.
  EXPECT_TRUE(WaitFor([&] { return Clock::now() - recorder.downs().back().when > 500ms; }, 10s))
      << "presses kept coming after --stop";
  EXPECT_LT(recorder.downs().back().when, answered + 300ms) << "a press long after --stop";
  EXPECT_TRUE(p.running());
}

TEST_F(CommandLineE2E, StartStartsACopyWithItsFieldsAndStopStopsIt) {
  Pelorin p;
  MovePointer(kPoint.x, kPoint.y);
  ASSERT_TRUE(WaitFor([&] { return fieldsShow(p, kPoint); }, 5s));
  ASSERT_EQ(run(L"--fix").exitCode, 0u);
  p.setText("EditClickTime", "50");
  recorder.clear();

  const Finished start = run(L"--start");
  EXPECT_EQ(start.exitCode, 0u) << start.err;
  EXPECT_EQ(start.out + start.err, "");
  ASSERT_TRUE(WaitFor([&] { return recorder.downs().size() >= 3; }, 5s)) << "clicking did not start";
  for (const Recorder::Event &down : recorder.downs()) {
    EXPECT_EQ(down.screen.x, kPoint.x);
    EXPECT_EQ(down.screen.y, kPoint.y);
  }
  EXPECT_TRUE(p.boxes().empty()) << "a notice opened";

  ASSERT_EQ(run(L"--stop").exitCode, 0u);
  EXPECT_TRUE(WaitFor([&] { return Clock::now() - recorder.downs().back().when > 500ms; }, 10s))
      << "presses kept coming after --stop";
}

// With a field left empty the copy says so, as its button does; the
// command line counts it as reached all the same (a copy that kept it
// waiting for the notice would not count).
TEST_F(CommandLineE2E, StartWithAnEmptyFieldShowsTheCopysNotice) {
  Pelorin p;
  ASSERT_EQ(run(L"--fix").exitCode, 0u);
  p.setText("Edit_X", "");
  const Finished start = run(L"--start");
  EXPECT_EQ(start.exitCode, 0u) << start.err;
  Box notice;
  ASSERT_TRUE(p.waitBox(notice, 10s)) << "no notice";
  EXPECT_TRUE(contains(notice.text, pelorin::texts::kSetPoint)) << notice.text;
  Pelorin::closeBox(notice);
}

// The message the system lets through from processes of lower rights
// never starts clicking, whoever sends it: only --fix and --stop travel on
// it. The same command on the other message is taken.
TEST_F(CommandLineE2E, TheOpenMessageDoesNotCarryStart) {
  Pelorin p;
  MovePointer(kPoint.x, kPoint.y);
  ASSERT_TRUE(WaitFor([&] { return fieldsShow(p, kPoint); }, 5s));
  ASSERT_EQ(run(L"--fix").exitCode, 0u);
  p.setText("EditClickTime", "50");
  recorder.clear();

  const kit::FormDesc &desc = pelorin::Form1Description();
  const kit::win32::CommandMessages messages = kit::win32::RegisterCommandMessages(desc);
  ASSERT_NE(messages.open, 0u);
  ASSERT_NE(messages.sameRights, 0u);
  const auto send = [&](UINT message, const char *command) {
    DWORD_PTR answer = 0;
    const LRESULT sent = SendMessageTimeoutW(p.window(), message, static_cast<WPARAM>(desc.commandIndex(command)), 0,
                                             SMTO_ABORTIFHUNG, 5000, &answer);
    return sent != 0 && static_cast<LRESULT>(answer) == kit::win32::kCommandTaken;
  };
  EXPECT_FALSE(send(messages.open, pelorin::kStartCommand)) << "Start was taken on the open message";
  EXPECT_FALSE(WaitFor([&] { return recorder.downCount() > 0; }, 2s)) << "clicking started";
  EXPECT_TRUE(send(messages.open, pelorin::kFixCommand)) << "the open message carries Fix";

  EXPECT_TRUE(send(messages.sameRights, pelorin::kStartCommand));
  EXPECT_TRUE(WaitFor([&] { return recorder.downCount() >= 2; }, 5s)) << "clicking did not start";
  EXPECT_TRUE(send(messages.open, pelorin::kStopCommand)) << "the open message carries Stop";
}

TEST_F(CommandLineE2E, FixFixesThePointOfEveryCopyAlsoWithANoticeOpen) {
  Pelorin first;
  MovePointer(kPoint.x, kPoint.y);
  ASSERT_TRUE(WaitFor([&] { return fieldsShow(first, kPoint); }, 5s));
  // The second copy cannot take Enter and says so; its notice stays open
  // while the command comes.
  Pelorin second;
  Box notice;
  ASSERT_TRUE(second.waitBox(notice, 10s)) << "no notice of Enter held elsewhere";
  ASSERT_TRUE(WaitFor([&] { return fieldsShow(second, kPoint); }, 5s));

  const Finished fix = run(L"--fix");
  EXPECT_EQ(fix.exitCode, 0u) << fix.err;

  MovePointer(kElsewhere.x, kElsewhere.y);
  for (const Pelorin *p : {&first, &second}) {
    EXPECT_FALSE(WaitFor([&] { return fieldsShow(*p, kElsewhere); }, 2s)) << "the fields still follow the pointer";
    EXPECT_TRUE(fieldsShow(*p, kPoint));
  }
  EXPECT_EQ(second.boxes().size(), 1u) << "the notice is still open";

  // As with Enter, the key is given back to other programs.
  recorder.clear();
  recorder.focus();
  PressKey(VK_RETURN);
  EXPECT_TRUE(WaitFor([&] { return !recorder.keys().empty(); }, 5s)) << "Enter was not given back";
}

TEST_F(CommandLineE2E, CommandsWithNoneRunningSaySoAndExit1) {
  for (const wchar_t *option : {L"--fix", L"--stop", L"--start"}) {
    const Finished f = run(option);
    EXPECT_EQ(f.exitCode, 1u) << U(option);
    EXPECT_TRUE(contains(f.err, "No Pelorin is running.")) << f.err;
    EXPECT_EQ(f.out, "");
    EXPECT_FALSE(f.windowShown);
  }
}

std::string versionBlockVersion() {
  const std::wstring exe = exeFile();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &handle);
  std::vector<char> block(size);
  if (size == 0 || !GetFileVersionInfoW(exe.c_str(), 0, size, block.data())) return "?";
  void *value = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(block.data(), L"\\StringFileInfo\\080403a8\\ProductVersion", &value, &len) || len == 0) {
    return "?";
  }
  return U(std::wstring(static_cast<const wchar_t *>(value), len - 1));
}

struct AnswerCase {
  const char *name;
  const wchar_t *args;
  DWORD exitCode;
  bool onError;     // the text goes to standard error
  std::string text; // a part of it
};

void PrintTo(const AnswerCase &c, std::ostream *os) { *os << c.name; }

class CommandLineAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(CommandLineAnswers, WithoutAWindow) {
  const AnswerCase &c = GetParam();
  const Finished f = run(c.args);
  EXPECT_FALSE(f.windowShown) << "a window appeared";
  EXPECT_EQ(f.exitCode, c.exitCode) << f.err;
  const std::string &said = c.onError ? f.err : f.out;
  const std::string expected =
      c.text.empty() ? "Pelorin.exe " + versionBlockVersion() + "\nCopyright (C) 2026 Karvesta\n" : c.text;
  EXPECT_TRUE(contains(said, expected)) << said;
  EXPECT_EQ(c.onError ? f.out : f.err, "");
  if (c.exitCode == 2) {
    // The error and a hint, never the whole usage.
    EXPECT_TRUE(contains(f.err, "\nTry 'Pelorin.exe --help' for more information.")) << f.err;
    EXPECT_FALSE(contains(f.err, "Usage:")) << f.err;
  }
}

// An answer its standard output refuses (nobody reads the pipe) is an
// error of its own, exit code 4, said on the standard error.
TEST(CommandLineOutput, RefusedByAClosedPipe) {
  for (const wchar_t *option : {L"--help", L"--version", L"/?"}) {
    const Finished f = run(option, true, true);
    EXPECT_EQ(f.exitCode, 4u) << U(option);
    EXPECT_TRUE(contains(f.err, "Pelorin.exe: ")) << f.err;
    EXPECT_FALSE(f.windowShown);
  }
}

// Started from the desktop (no console, no streams) the answer shows in a
// box: the usage and the version as a notice, an error as an error report.
TEST(CommandLineFromTheDesktop, AnswersInABox) {
  const Finished help = run(L"--help", false);
  EXPECT_EQ(help.exitCode, 0u);
  EXPECT_TRUE(contains(help.boxText, "Usage: Pelorin.exe ")) << help.boxText;
  const Finished wrong = run(L"--bogus", false);
  EXPECT_EQ(wrong.exitCode, 2u);
  EXPECT_TRUE(contains(wrong.boxText, "unknown option: --bogus")) << wrong.boxText;
  const Finished none = run(L"--stop", false);
  EXPECT_EQ(none.exitCode, 1u);
  EXPECT_TRUE(contains(none.boxText, "No Pelorin is running.")) << none.boxText;
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineAnswers,
    ::testing::Values(AnswerCase{"Help", L"--help", 0, false, "Usage: Pelorin.exe [--fix | --stop"},
                      AnswerCase{"SlashQuestionMark", L"/?", 0, false, "Usage: Pelorin.exe [--fix | --stop"},
                      AnswerCase{"VersionOfTheVersionBlock", L"--version", 0, false, ""},
                      AnswerCase{"Unknown", L"--bogus", 2, true, "unknown option: --bogus"},
                      AnswerCase{"TwoOptions", L"--fix --stop", 2, true, "unexpected argument: --stop"},
                      AnswerCase{"QuotedArgument", L"\"a file.txt\"", 2, true, "unexpected argument: a file.txt"}),
    [](const auto &param) { return std::string(param.param.name); });

} // namespace
} // namespace e2e
