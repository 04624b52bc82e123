#pragma once
// The program's main routine, the same on every platform: initialise, set
// the title, create the main window, run the loop, then tear the window down.

#include "kit/platform.h"

namespace pelorin {

int RunPelorin(kit::Platform &platform);

} // namespace pelorin
