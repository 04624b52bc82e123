/*
 * Moves a point into a rectangle of pixels.
 */
#include "kit/platform.h"

#include <algorithm>

namespace kit {

Point ClampToRect(Point pos, const Rect &area) {
  // The max keeps clamp's upper bound from falling below its lower one.
  return {std::clamp(pos.x, area.left, std::max(area.left, area.right - 1)),
          std::clamp(pos.y, area.top, std::max(area.top, area.bottom - 1))};
}

} // namespace kit
