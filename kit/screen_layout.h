#pragma once
// Where a point lands on a desktop of several monitors, and how a monitor's
// own picture (a screen-cast stream, in its own pixels) maps onto the
// desktop's logical pixels. Portable rules, free of any system.

#include <cstdint>
#include <vector>

#include "kit/platform.h"

namespace kit {

// The nearest pixel of the nearest monitor: the point itself when a monitor
// holds it, otherwise the closest pixel of any monitor (by straight-line
// distance; the first monitor listed wins a tie). Empty monitors are
// skipped; with none, the point is returned as it is.
Point NearestOnMonitors(Point pos, const std::vector<Rect> &monitors);

// A monitor as a stream shows it: its area on the desktop in logical
// pixels, and the stream's picture size in its own pixels (the logical size
// times the monitor's scale where the compositor scales).
struct StreamPlace {
  Rect area;
  std::int32_t width = 0;  // stream pixels; 0 when unknown: the logical size
  std::int32_t height = 0; // stream pixels; 0 when unknown: the logical size
};

struct StreamPoint {
  double x = 0;
  double y = 0;
};

// The stream position of a desktop pixel of the monitor, relative to the
// monitor: the pixel itself where stream and desktop pixels are one; on a
// scaled monitor the centre of that pixel, so that a compositor that
// divides by the scale lands on it whatever its rounding.
StreamPoint ToStream(const StreamPlace &place, Point pos);
// The desktop pixel under a stream pixel (the one that holds its centre).
Point FromStream(const StreamPlace &place, StreamPoint pos);

} // namespace kit
