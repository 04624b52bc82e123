// Where a far point lands on a desktop of unequal monitors, and the mapping
// between a monitor's stream pixels and the desktop's logical pixels.

#include "kit/screen_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kit::NearestOnMonitors;
using kit::Point;
using kit::Rect;
using kit::StreamPlace;

std::string text(Point p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

struct NearestCase {
  const char *what;
  Point from;
  Point to;
};

// A 1920x1080 monitor at the origin and a smaller 1280x720 one to its left,
// above the origin's row: (-1280,-200) to (0,520). The gap below the
// smaller one (x < 0, y >= 520) and above the larger one (x >= 0, y < 0)
// belongs to no monitor.
const std::vector<Rect> kUnequal{{0, 0, 1920, 1080}, {-1280, -200, 0, 520}};

TEST(NearestOnMonitors, UnequalMonitorsWithNegativeOffsets) {
  const NearestCase cases[] = {
      {"on the large monitor", {100, 100}, {100, 100}},
      {"on the small monitor", {-1, -200}, {-1, -200}},
      {"the large monitor's last pixel", {1919, 1079}, {1919, 1079}},
      {"in the gap below the small monitor, near the large one", {-10, 900}, {0, 900}},
      {"in the gap below the small monitor, near it", {-1000, 530}, {-1000, 519}},
      {"in the gap above the large monitor, near the small one", {5, -150}, {-1, -150}},
      {"in the gap above the large monitor, near it", {1000, -20}, {1000, 0}},
      {"beyond the large monitor's right edge", {5000, 500}, {1919, 500}},
      {"beyond the bottom right corner", {9999, 9999}, {1919, 1079}},
      {"beyond the top left corner", {-9999, -9999}, {-1280, -200}},
      {"beyond the bottom left corner: the small monitor is nearer", {-9999, 9999}, {-1280, 519}},
      {"below the large monitor, left of its middle", {-100, 5000}, {0, 1079}},
      {"beyond the top right corner", {9999, -9999}, {1919, 0}},
      {"far left, level with the small monitor", {-5000, 100}, {-1280, 100}},
  };
  for (const NearestCase &c : cases) {
    EXPECT_EQ(text(NearestOnMonitors(c.from, kUnequal)), text(c.to)) << c.what;
  }
}

TEST(NearestOnMonitors, OneMonitorIsItsEdgesAndNoMonitorChangesNothing) {
  const std::vector<Rect> one{{-100, -50, 100, 50}};
  EXPECT_EQ(text(NearestOnMonitors({500, 500}, one)), "99,49");
  EXPECT_EQ(text(NearestOnMonitors({-500, 0}, one)), "-100,0");
  EXPECT_EQ(text(NearestOnMonitors({7, 8}, {})), "7,8");
  EXPECT_EQ(text(NearestOnMonitors({7, 8}, {{5, 5, 5, 9}})), "7,8") << "an empty monitor is none";
}

struct StreamCase {
  const char *what;
  StreamPlace place;
  Point desktop;
  double streamX, streamY; // relative to the monitor, in stream pixels
};

// Each desktop pixel goes to its own place in the stream (its centre on a
// scaled monitor) and comes back to itself.
TEST(StreamPlace, DesktopAndStreamPixelsMapBothWays) {
  const StreamCase cases[] = {
      {"scale 1 at the origin", {{0, 0, 1024, 768}, 1024, 768}, {10, 20}, 10, 20},
      {"scale 1, size unknown", {{0, 0, 1024, 768}, 0, 0}, {10, 20}, 10, 20},
      {"scale 1 at a negative offset", {{-1024, -8, 0, 760}, 1024, 768}, {-1, -8}, 1023, 0},
      {"scale 1.5", {{0, 0, 1280, 720}, 1920, 1080}, {100, 200}, 150.75, 300.75},
      {"scale 1.5, last pixel", {{0, 0, 1280, 720}, 1920, 1080}, {1279, 719}, 1919.25, 1079.25},
      {"scale 2 at a negative offset", {{-800, -600, 0, 0}, 1600, 1200}, {-800, -1}, 1, 1199},
      {"scale 1.5 to the right of another", {{1024, 0, 2304, 720}, 1920, 1080}, {1024, 0}, 0.75, 0.75},
  };
  for (const StreamCase &c : cases) {
    const kit::StreamPoint s = kit::ToStream(c.place, c.desktop);
    EXPECT_DOUBLE_EQ(s.x, c.streamX) << c.what;
    EXPECT_DOUBLE_EQ(s.y, c.streamY) << c.what;
    EXPECT_EQ(text(kit::FromStream(c.place, s)), text(c.desktop)) << c.what << ": back from the stream";
  }
}

// The cursor as a stream reports it: whole stream pixels, each in the
// desktop pixel that covers it.
TEST(StreamPlace, StreamPixelsFallInTheDesktopPixelThatCoversThem) {
  const StreamPlace scaled{{-1280, 0, 0, 720}, 1920, 1080};
  EXPECT_EQ(text(kit::FromStream(scaled, {0, 0})), "-1280,0");
  EXPECT_EQ(text(kit::FromStream(scaled, {1, 1})), "-1279,1") << "its centre, 1.5, is in the second pixel";
  EXPECT_EQ(text(kit::FromStream(scaled, {2, 2})), "-1279,1");
  EXPECT_EQ(text(kit::FromStream(scaled, {151, 152})), "-1179,101") << "151.5 stream is 101 desktop";
  EXPECT_EQ(text(kit::FromStream(scaled, {150, 153})), "-1180,102");
  EXPECT_EQ(text(kit::FromStream(scaled, {3, 1079})), "-1278,719");
  EXPECT_EQ(text(kit::FromStream(scaled, {1919.9, 0})), "-1,0");
}

} // namespace
