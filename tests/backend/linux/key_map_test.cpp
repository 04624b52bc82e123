/*
 * Checks, with tables of inputs and expected results and without opening a display, how Windows
 * key codes and modifier bits are turned into X11 keysyms and masks, including those that have no
 * counterpart.
 */
#include "kit/x11/key_map.h"

#include <gtest/gtest.h>
// After gtest: X11 defines macros such as None.
#include <X11/X.h>
#include <X11/keysym.h>

#include "kit/platform.h"

TEST(KeyMap, WindowsKeysBecomeKeysyms) {
  const struct {
    std::uint32_t key;
    unsigned long sym;
  } cases[] = {
      {kit::kKeyReturn, XK_Return},
      {kit::kKeyA, XK_a},
      {'Z', XK_z},
      {'0', XK_0},
      {0x70, XK_F1},
      {0x1B, XK_Escape},
      {0x07, 0},
      {0xFF, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(kit::x11::KeySymFor(c.key), c.sym) << "key " << c.key;
}

TEST(KeyMap, WindowsModifiersBecomeMasks) {
  const struct {
    std::uint32_t mods;
    bool ok;
    unsigned mask;
  } cases[] = {
      {kit::kModNone, true, 0},
      {kit::kModControl, true, ControlMask},
      {kit::kModAlt | kit::kModShift, true, Mod1Mask | ShiftMask},
      {8, true, Mod4Mask},
      {0x4000 | kit::kModControl, true, ControlMask},
      {0x100, false, 0},
  };
  for (const auto &c : cases) {
    // A start value that no row expects, so a mask never written is noticed even where 0 is right.
    unsigned mask = 99;
    EXPECT_EQ(kit::x11::ModifierMask(c.mods, mask), c.ok) << "mods " << c.mods;
    if (c.ok) {
      EXPECT_EQ(mask, c.mask) << "mods " << c.mods;
    }
  }
}

TEST(KeyMap, OnlyEnterHasAKeypadTwin) {
  const struct {
    std::uint32_t key;
    unsigned long twin;
  } cases[] = {{kit::kKeyReturn, XK_KP_Enter}, {kit::kKeyA, 0}, {0x24, 0}, {0x07, 0}};
  for (const auto &c : cases) EXPECT_EQ(kit::x11::KeypadTwinFor(c.key), c.twin) << "key " << c.key;
}
