/*
 * Stateless lookups that X11Session::grabHotKey runs before it grabs: false from the first or 0
 * from the second refuses the hot key, while 0 from the last only means there is no second key to
 * grab.
 */
#include "kit/x11/key_map.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include "kit/platform.h"

namespace kit::x11 {

// The mask holds the bits that did match even when the result is false, so test the result first.
bool ModifierMask(std::uint32_t windowsModifiers, unsigned &mask) {
  mask = 0;
  if (windowsModifiers & kModAlt) mask |= Mod1Mask;
  if (windowsModifiers & kModControl) mask |= ControlMask;
  if (windowsModifiers & kModShift) mask |= ShiftMask;
  if (windowsModifiers & kModWin) mask |= Mod4Mask;
  // Auto-repeat is never delivered twice here, so "no repeat" is a no-op.
  return (windowsModifiers & ~std::uint32_t{kModAlt | kModControl | kModShift | kModWin | kModNoRepeat}) == 0;
}

unsigned long KeySymFor(std::uint32_t key) {
  // Letters give the lowercase keysym: 'C' is XK_a + 2, XK_c. Shift travels in the modifier mask.
  if (key >= 'A' && key <= 'Z') return XK_a + (key - 'A');
  if (key >= '0' && key <= '9') return XK_0 + (key - '0');
  if (key >= 0x70 && key <= 0x87) return XK_F1 + (key - 0x70); // F1..F24
  switch (key) {
  case 0x08: return XK_BackSpace;
  case 0x09: return XK_Tab;
  case 0x0D: return XK_Return;
  case 0x1B: return XK_Escape;
  case 0x20: return XK_space;
  case 0x21: return XK_Prior;
  case 0x22: return XK_Next;
  case 0x23: return XK_End;
  case 0x24: return XK_Home;
  case 0x25: return XK_Left;
  case 0x26: return XK_Up;
  case 0x27: return XK_Right;
  case 0x28: return XK_Down;
  case 0x2D: return XK_Insert;
  case 0x2E: return XK_Delete;
  default: return 0;
  }
}

unsigned long KeypadTwinFor(std::uint32_t key) { return key == 0x0D ? XK_KP_Enter : 0; }

} // namespace kit::x11
