// Clicks through XTest on their own connection: the pointer lands on the
// exact pixel, and far coordinates, kept on the screen, end at its edge
// instead of wrapping around 16 bits.

#include "kit/x11/x11_injector.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

struct FarPoint {
  kit::Point asked;
  bool rightEdge, bottomEdge; // else the given coordinate or 0
};

class X11InjectorTest : public ::testing::TestWithParam<FarPoint> {
protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    input_ = kit::x11::X11Injector::open();
    ASSERT_TRUE(input_);
    observer_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(observer_);
  }
  void TearDown() override {
    if (observer_) XCloseDisplay(observer_);
  }
  kit::Point pointer() {
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(observer_, DefaultRootWindow(observer_), &root, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
  }

  // Polls until the pointer is at `where`, for a few seconds at most.
  bool pointerReaches(kit::Point where) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      const kit::Point at = pointer();
      if (at.x == where.x && at.y == where.y) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::unique_ptr<kit::x11::X11Injector> input_;
  Display *observer_ = nullptr;
};

TEST_P(X11InjectorTest, FarPointsEndAtTheScreenEdge) {
  const kit::Rect screen = input_->screen();
  EXPECT_EQ(screen.right, DisplayWidth(observer_, DefaultScreen(observer_)));
  EXPECT_EQ(screen.bottom, DisplayHeight(observer_, DefaultScreen(observer_)));
  const FarPoint &p = GetParam();
  const kit::Point expected{p.rightEdge ? screen.right - 1 : std::max(p.asked.x, 0),
                            p.bottomEdge ? screen.bottom - 1 : std::max(p.asked.y, 0)};
  // The move goes out on the injector's own connection: the server handles
  // it some time after the flush. A start from a spot no case ends on, so
  // an earlier case's position never passes for this one's.
  ASSERT_TRUE(input_->moveTo({1, 1}));
  ASSERT_TRUE(pointerReaches({1, 1}));
  ASSERT_TRUE(input_->moveTo(kit::ClampToRect(p.asked, screen)));
  EXPECT_TRUE(pointerReaches(expected)) << "at " << pointer().x << "," << pointer().y << ", expected " << expected.x
                                        << "," << expected.y;
}

INSTANTIATE_TEST_SUITE_P(Points, X11InjectorTest,
                         ::testing::Values(FarPoint{{123, 45}, false, false}, FarPoint{{40000, 100}, true, false},
                                           FarPoint{{65636, 100}, true, false}, FarPoint{{-65436, 100}, false, false},
                                           FarPoint{{100, 70000}, false, true},
                                           FarPoint{{2147483647, -2147483647 - 1}, true, false}));

} // namespace
