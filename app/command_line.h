#pragma once
// The program's command line: one option at most, each an action. Without
// one the window opens; --fix, --stop and --start reach every running copy
// of this user's session, as Enter, Ctrl+A and the start button do.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "kit/platform.h"

namespace pelorin {

enum class Action { RunWindow, Fix, Stop, Start, Help, Version, Error };

struct CommandLine {
  Action action = Action::RunWindow;
  std::string error; // for Action::Error: what is wrong
};

// `args` are the arguments after the program's name (UTF-8).
CommandLine ParseCommandLine(const std::vector<std::string> &args);

// Exit codes of the program, all listed by --help.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNoneReached = 1; // no running copy answered; also: the window could not be made
inline constexpr int kExitUsage = 2;       // an unknown option or an extra argument
inline constexpr int kExitNoSession = 3;   // no session bus or display to reach, or no desktop to click on
inline constexpr int kExitOutput = 4;      // --help or --version could not write its output

struct CommandOutcome {
  int exitCode = kExitDone;
  std::string text; // what to tell; empty: nothing
  bool error = false;
};

// Carries out every action but RunWindow: the usage, the version, or the
// command sent to the running copies through `platform`. `program` is the
// name the program was started by, as the usage and the version show it.
CommandOutcome RunCommand(const CommandLine &line, kit::Platform &platform, std::string_view program);

// Writes the outcome's text to `out` (an error to `err`), flushed and
// checked: text that cannot be written to `out` (closed, full) is said on
// `err` when possible and ends with kExitOutput. Returns the exit code.
int WriteOutcome(const CommandOutcome &outcome, std::FILE *out, std::FILE *err, std::string_view program);

} // namespace pelorin
