#pragma once
// Hot-key modifiers and keys come with their Windows values; these map them
// to X modifier masks and keysyms (values as in X11/X.h and keysymdef.h).

#include <cstdint>

namespace kit::x11 {

// X modifier mask for Windows MOD_* bits; false when a bit has no match.
bool ModifierMask(std::uint32_t windowsModifiers, unsigned &mask);
// X keysym for a Windows virtual-key code; 0 when it has none here.
unsigned long KeySymFor(std::uint32_t windowsKey);
// A second key that Windows reports with the same virtual-key code (the
// keypad's Enter for Enter); 0 when there is none.
unsigned long KeypadTwinFor(std::uint32_t windowsKey);

} // namespace kit::x11
