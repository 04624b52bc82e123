#pragma once
// sway's IPC socket (named by SWAYSOCK): the configuration it loaded, to
// learn what the user has bound to keys.

#include <optional>
#include <string>

namespace kit::wayland {

// The text of sway's configuration as loaded; nothing when there is no
// sway to ask, it does not take the connection and answer within a second
// (the UI thread asks), or the answer is not understood.
std::optional<std::string> SwayConfig();

} // namespace kit::wayland
