// Clicks through XTest on their own connection: the pointer lands on the
// exact pixel, and far coordinates, kept on the screen, end at its edge
// instead of wrapping around 16 bits; each button arrives as itself, and a
// press and a release apart leave no button down.

#include "kit/x11/x11_injector.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct FarPoint {
  kit::Point asked;
  bool rightEdge, bottomEdge; // else the given coordinate or 0
};

class X11InjectorBase : public ::testing::Test {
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

class X11InjectorTest : public X11InjectorBase, public ::testing::WithParamInterface<FarPoint> {};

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

// A window of the observer's own under the pointer logs the button events
// that reach it, as "down N" and "up N" with X's button number.
class X11InjectorButtons : public X11InjectorBase {
protected:
  void SetUp() override {
    X11InjectorBase::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    window_ = XCreateWindow(observer_, DefaultRootWindow(observer_), 0, 0, 200, 200, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWEventMask, &attrs);
    XMapRaised(observer_, window_);
    for (XEvent ev;;) {
      XNextEvent(observer_, &ev);
      if (ev.type == MapNotify && ev.xmap.window == window_) break;
    }
    ASSERT_TRUE(input_->moveTo({50, 60}));
    ASSERT_TRUE(pointerReaches({50, 60}));
  }
  void TearDown() override {
    if (window_) XDestroyWindow(observer_, window_);
    X11InjectorBase::TearDown();
  }

  // The button events read until `count` came, for `seconds` at most.
  std::vector<std::string> buttonEvents(std::size_t count, int seconds = 5) {
    std::vector<std::string> out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
      while (XPending(observer_) > 0) {
        XEvent ev;
        XNextEvent(observer_, &ev);
        if (ev.type == ButtonPress || ev.type == ButtonRelease) {
          out.push_back((ev.type == ButtonPress ? "down " : "up ") + std::to_string(ev.xbutton.button));
        }
      }
      pollfd fd{ConnectionNumber(observer_), POLLIN, 0};
      poll(&fd, 1, 20);
    }
    return out;
  }

  // The buttons the server holds down now.
  unsigned buttonsDown() {
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(observer_, DefaultRootWindow(observer_), &root, &child, &x, &y, &wx, &wy, &mask);
    return mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
  }

  Window window_ = 0;
};

TEST_F(X11InjectorButtons, EachButtonArrivesAsItselfAndNoneStaysDown) {
  const struct {
    kit::MouseButton button;
    unsigned number;
    unsigned mask;
  } buttons[] = {{kit::MouseButton::Left, Button1, Button1Mask},
                 {kit::MouseButton::Middle, Button2, Button2Mask},
                 {kit::MouseButton::Right, Button3, Button3Mask}};
  for (const auto &b : buttons) {
    SCOPED_TRACE(testing::Message() << "button " << b.number);
    const std::string n = std::to_string(b.number);
    ASSERT_TRUE(input_->click(b.button));
    EXPECT_EQ(buttonEvents(2), (std::vector<std::string>{"down " + n, "up " + n})) << "a click";
    EXPECT_EQ(buttonsDown(), 0u) << "after a click";

    ASSERT_TRUE(input_->press(b.button));
    EXPECT_EQ(buttonEvents(1), (std::vector<std::string>{"down " + n})) << "a press alone";
    EXPECT_EQ(buttonsDown(), b.mask) << "held between press and release";
    ASSERT_TRUE(input_->release(b.button));
    EXPECT_EQ(buttonEvents(1), (std::vector<std::string>{"up " + n})) << "the release";
    EXPECT_EQ(buttonsDown(), 0u) << "after the release";
  }
  EXPECT_TRUE(buttonEvents(1, 1).empty()) << "nothing more came";
}

} // namespace
