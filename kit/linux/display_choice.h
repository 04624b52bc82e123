#pragma once
// Which display GDK would open for a program that allows "wayland,x11"
// (GDK_BACKEND honoured), found without loading GTK: a program that only
// needs X11 can then do without GTK, and hand anything else to one that
// has it.

#include <functional>

namespace kit::linuxos {

enum class DisplayChoice {
  X11,     // GDK would try no Wayland display first, or find none where it tried
  Wayland, // a Wayland display GDK would try first is there
  Unsure,  // a choice GDK makes with its own words (an unknown backend, "help")
};

// `env` reads the environment (getenv's contract).
DisplayChoice ChooseDisplay(const std::function<const char *(const char *)> &env);

} // namespace kit::linuxos
