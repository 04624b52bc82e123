#pragma once
// The program's main routine, the same on every platform: initialise, set
// the title, create the main window, run the loop, then tear the window down.
// Returns the process's exit code: 1 when the window could not be made (the
// error report says why).

#include "kit/platform.h"

namespace pelorin {

int RunPelorin(kit::Platform &platform);

} // namespace pelorin
