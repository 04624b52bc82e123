#pragma once
// The click controller's own rules, free of any window: what one click tick
// does with the point and the click kind the window shows.

#include <cstdint>
#include <string>

#include "kit/platform.h"

namespace pelorin {

// The pause between the two clicks of a double click.
inline constexpr std::uint32_t kDoubleClickPauseMs = 100;

// What a click tick needs from the window, as the window shows it.
struct ClickInputs {
  std::string x, y;
  bool single = false;
  bool dbl = false;
};

// One click tick: converts Y, then X (a bad text throws before anything
// moves), puts the pointer on the point (on the nearest monitor's nearest
// pixel when the point lies on none), then clicks once for single, twice with the pause for
// double; nothing is clicked when the move did not land. False when the
// move or a click did not land.
bool ClickTick(kit::Injector &input, const ClickInputs &in);

} // namespace pelorin
