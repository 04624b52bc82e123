#pragma once
// The KWin script that tells PortalPointer where the pointer is on KDE
// Plasma, where no portal does.

#include <string>

namespace kit::portal {

// Where the script reports the pointer: a method of ours on the session bus.
inline constexpr const char *kReportPath = "/org/karvesta/Pelorin/Pointer";
inline constexpr const char *kReportInterface = "org.karvesta.Pelorin.Pointer";

// What the KWin script runs: every tenth of a second (the window reads the
// pointer as often) it tells us where the pointer is, when it moved. Once a
// second it asks the bus whether we are still there: when we are gone (the
// program crashed or was killed and could not unload it) it unloads itself.
// KWin's scripting lists no scripts, so a later copy could not find it.
std::string KWinPointerScript(const std::string &us, const std::string &plugin);

} // namespace kit::portal
