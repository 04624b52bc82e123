#pragma once
// GNOME's custom keyboard shortcuts (GSettings, the settings daemon's
// media-keys plugin): what the user bound there.

#include <string_view>

namespace kit::linuxos {

// A custom shortcut with a key whose command runs `pelorin <option>`
// (`--fix`, `--stop`). False when GNOME's schemas are not installed or
// nothing matches.
bool GnomeBindsPelorin(std::string_view option);

} // namespace kit::linuxos
