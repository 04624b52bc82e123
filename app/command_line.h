#pragma once
// The program's command line: one option at most, each an action, or the
// command `click` with its options. Without one the window opens; --fix,
// --stop and --start reach every running copy of this user's session, as
// Enter, Ctrl+A and the start button do; `click` clicks with no window.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clicker/click_run.h"
#include "kit/platform.h"

namespace pelorin {

enum class Action { RunWindow, Fix, Stop, Start, Click, Help, Version, Error };

struct CommandLine {
  Action action = Action::RunWindow;
  std::string error; // for Action::Error: what is wrong
  ClickPlan click;   // for Action::Click
};

// A time written as 90s, 5m, 1h30m or 500ms (hours, minutes, seconds,
// milliseconds, in that order), in milliseconds; none when malformed or 0.
std::optional<std::uint64_t> ParseDuration(std::string_view text);

// The options of `click`, as the usage must name them.
std::vector<std::string_view> ClickOptionNames();

// `args` are the arguments after the program's name (UTF-8).
CommandLine ParseCommandLine(const std::vector<std::string> &args);

// Exit codes of the program, all listed by --help.
inline constexpr int kExitDone = 0;
// No running copy answered; also: the window could not be made, the
// desktop refused or failed a run of clicks, or nothing could stop a run
// without limits.
inline constexpr int kExitNoneReached = 1;
inline constexpr int kExitUsage = 2;     // an unknown option or an extra argument
inline constexpr int kExitNoSession = 3; // no session bus or display to reach, or no desktop to click on
inline constexpr int kExitOutput = 4;    // --help or --version could not write its output

struct CommandOutcome {
  int exitCode = kExitDone;
  std::string text; // what to tell; empty: nothing
  bool error = false;
};

// Carries out every action but RunWindow and Click: the usage, the version, or the
// command sent to the running copies through `platform`. `program` is the
// name the program was started by, as the usage and the version show it.
CommandOutcome RunCommand(const CommandLine &line, kit::Platform &platform, std::string_view program);

// Writes the outcome's text to `out` (an error to `err`), flushed and
// checked: text that cannot be written to `out` (closed, full) is said on
// `err` when possible and ends with kExitOutput. Returns the exit code.
int WriteOutcome(const CommandOutcome &outcome, std::FILE *out, std::FILE *err, std::string_view program);

} // namespace pelorin
