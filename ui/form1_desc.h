#pragma once

#include "kit/form_desc.h"

namespace pelorin {

// The commands other processes send to every running TForm1 (the command
// line's --fix and --stop): what Enter and Ctrl+A do.
inline constexpr const char *kFixCommand = "Fix";
inline constexpr const char *kStopCommand = "Stop";

// The main window, TForm1, described once.
const kit::FormDesc &Form1Description();

// The hidden window of a run of clicks (`pelorin click`): it takes --stop
// and holds Ctrl+A while clicking.
const kit::FormDesc &ClickRunDescription();

} // namespace pelorin
