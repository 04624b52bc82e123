#pragma once
// The program's command line: one option at most, each an action. Without
// one the window opens; --fix and --stop reach every running copy of this
// user's session, as Enter and Ctrl+A do.

#include <string>
#include <string_view>
#include <vector>

#include "kit/platform.h"

namespace pelorin {

enum class Action { RunWindow, Fix, Stop, Help, Version, Error };

struct CommandLine {
  Action action = Action::RunWindow;
  std::string error; // for Action::Error: what is wrong
};

// `args` are the arguments after the program's name (UTF-8).
CommandLine ParseCommandLine(const std::vector<std::string> &args);

// Exit codes of the command line.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNoneReached = 1; // no running copy answered, or none can be reached
inline constexpr int kExitUsage = 2;       // an unknown option or an extra argument

struct CommandOutcome {
  int exitCode = kExitDone;
  std::string text; // what to tell; empty: nothing
  bool error = false;
};

// Carries out every action but RunWindow: the usage, the version, or the
// command sent to the running copies through `platform`. `program` is the
// name the usage shows.
CommandOutcome RunCommand(const CommandLine &line, kit::Platform &platform, std::string_view program);

} // namespace pelorin
