#pragma once
// `pelorin click` on Linux: its progress and its last words on the
// terminal's standard error, written by a thread of its own (a paused
// terminal blocks it, not a stop).

#include <string>

#include "app/command_line.h"
#include "kit/platform.h"

namespace pelorin {

// Whether anyone reads the standard error: not when it is closed, the null
// device or the session's journal (a program started from the desktop).
bool NobodyReadsErrors();

// Runs the plan; an error that ends it goes to the standard error, or to a
// box of `platform` where nobody reads that. Returns the exit code.
int RunClicksOnTerminal(kit::Platform &platform, const ClickPlan &plan, const std::string &program);

} // namespace pelorin
