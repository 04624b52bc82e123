#include "kit/screen_layout.h"

#include <cmath>
#include <limits>

namespace kit {

namespace {

bool empty(const Rect &r) { return r.right <= r.left || r.bottom <= r.top; }

// Stream pixels per logical pixel along one side.
double scaleOf(std::int32_t stream, std::int32_t logical) {
  return stream > 0 && logical > 0 ? static_cast<double>(stream) / logical : 1.0;
}

// The stream position along one side of a desktop pixel `offset` pixels
// from the side's start.
double streamOffset(std::int32_t offset, std::int32_t streamSize, std::int32_t logicalSize) {
  const double scale = scaleOf(streamSize, logicalSize);
  return scale == 1.0 ? offset : (offset + 0.5) * scale;
}

// The desktop pixel from the side's start under a stream position along it.
std::int32_t logicalOffset(double stream, std::int32_t streamSize, std::int32_t logicalSize) {
  if (scaleOf(streamSize, logicalSize) == 1.0) return static_cast<std::int32_t>(std::floor(stream));
  return static_cast<std::int32_t>(std::floor((std::floor(stream) + 0.5) * logicalSize / streamSize));
}

} // namespace

Point NearestOnMonitors(Point pos, const std::vector<Rect> &monitors) {
  Point best = pos;
  std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
  for (const Rect &m : monitors) {
    if (empty(m)) continue;
    const Point p = ClampToRect(pos, m);
    const std::int64_t dx = std::int64_t{p.x} - pos.x, dy = std::int64_t{p.y} - pos.y;
    const std::int64_t distance = dx * dx + dy * dy;
    if (distance < bestDistance) {
      best = p;
      bestDistance = distance;
    }
  }
  return best;
}

StreamPoint ToStream(const StreamPlace &place, Point pos) {
  const Rect &a = place.area;
  return {streamOffset(pos.x - a.left, place.width, a.right - a.left),
          streamOffset(pos.y - a.top, place.height, a.bottom - a.top)};
}

Point FromStream(const StreamPlace &place, StreamPoint pos) {
  const Rect &a = place.area;
  return {a.left + logicalOffset(pos.x, place.width, a.right - a.left),
          a.top + logicalOffset(pos.y, place.height, a.bottom - a.top)};
}

} // namespace kit
