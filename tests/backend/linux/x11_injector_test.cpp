// Clicks through XTest on their own connection: the pointer lands on the
// exact pixel, and far coordinates, kept on the screen, end at its edge
// instead of wrapping around 16 bits.

#include "kit/x11/x11_injector.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

#include <cstdlib>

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

  std::unique_ptr<kit::x11::X11Injector> input_;
  Display *observer_ = nullptr;
};

TEST_P(X11InjectorTest, FarPointsEndAtTheScreenEdge) {
  const kit::Rect screen = input_->screen();
  EXPECT_EQ(screen.right, DisplayWidth(observer_, DefaultScreen(observer_)));
  EXPECT_EQ(screen.bottom, DisplayHeight(observer_, DefaultScreen(observer_)));
  const FarPoint &p = GetParam();
  input_->moveTo(kit::ClampToRect(p.asked, screen));
  XSync(observer_, False);
  const kit::Point at = pointer();
  EXPECT_EQ(at.x, p.rightEdge ? screen.right - 1 : std::max(p.asked.x, 0));
  EXPECT_EQ(at.y, p.bottomEdge ? screen.bottom - 1 : std::max(p.asked.y, 0));
}

INSTANTIATE_TEST_SUITE_P(Points, X11InjectorTest,
                         ::testing::Values(FarPoint{{123, 45}, false, false}, FarPoint{{40000, 100}, true, false},
                                           FarPoint{{65636, 100}, true, false}, FarPoint{{-65436, 100}, false, false},
                                           FarPoint{{100, 70000}, false, true},
                                           FarPoint{{2147483647, -2147483647 - 1}, true, false}));

} // namespace
