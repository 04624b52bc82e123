// The X11 session against a real X server (a private Xvfb under ctest).

#include "kit/x11/x11_session.h"

#include <glib.h>
#include <gtest/gtest.h>
// After gtest: X11 defines macros such as None.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <memory>

#include "kit/gtk/worker_thread.h"

namespace {

// Works with two X connections: session_ holds the hot keys, and keyboard_ sends the key events
// that reach them through the server.
class X11SessionTest : public ::testing::Test {
protected:
  // A skip or a failed assertion here ends the test before its body, but TearDown still runs, so
  // keyboard_ may be null there.
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    session_ = kit::x11::X11Session::open();
    ASSERT_TRUE(session_);
    ASSERT_TRUE(session_->hasXTest());
    keyboard_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(keyboard_);
  }
  void TearDown() override {
    if (keyboard_) XCloseDisplay(keyboard_);
  }

  // Injects key events from another client, as a user's keyboard would.
  void key(KeySym sym, bool down) {
    // XTest takes keycodes, not keysyms, so each symbol goes through the server's current key map.
    XTestFakeKeyEvent(keyboard_, XKeysymToKeycode(keyboard_, sym), down ? True : False, CurrentTime);
    // Waits until the server has handled the event, so that a key sequence takes effect in order
    // before pump runs.
    XSync(keyboard_, False);
  }
  // Runs the main context for a fixed time instead of until a condition holds, so a callback that
  // should not come has time to show itself.
  static void pump(int ms = 150) {
    const std::int64_t end = kit::gtk::MonotonicNs() + std::int64_t{ms} * 1'000'000;
    while (kit::gtk::MonotonicNs() < end) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
  }

  std::unique_ptr<kit::x11::X11Session> session_;
  Display *keyboard_ = nullptr;
  // Only its address is passed, as the identity of the owner; the value is not read.
  const int owner_ = 0;
};

TEST_F(X11SessionTest, PointerMovesWhereAsked) {
  session_->movePointer({123, 45});
  kit::Point p;
  ASSERT_TRUE(session_->pointer(p));
  EXPECT_EQ(p.x, 123);
  EXPECT_EQ(p.y, 45);
}

// Return counts once for the long hold and once under Caps Lock, giving 2. Ctrl+A counts once
// without locks and once with both on, giving 2; the plain A adds nothing.
TEST_F(X11SessionTest, HotKeysFireOncePerPressWithAnyLockState) {
  int enter = 0, stop = 0;
  ASSERT_TRUE(session_->grabHotKey(&owner_, 0xC00B, kit::kModNone, kit::kKeyReturn, [&] { ++enter; }));
  ASSERT_TRUE(session_->grabHotKey(&owner_, 0xC00C, kit::kModControl, kit::kKeyA, [&] { ++stop; }));

  key(XK_Return, true);
  pump(900); // held past the auto-repeat delay: the server repeats it
  key(XK_Return, false);
  key(XK_Control_L, true);
  key(XK_a, true);
  key(XK_a, false);
  key(XK_Control_L, false);
  key(XK_a, true); // no Control: not a hot key
  key(XK_a, false);
  key(XK_Caps_Lock, true); // Caps Lock on
  key(XK_Caps_Lock, false);
  key(XK_Return, true);
  key(XK_Return, false);
  key(XK_Num_Lock, true); // Caps Lock and Num Lock on
  key(XK_Num_Lock, false);
  key(XK_Control_L, true);
  key(XK_a, true);
  key(XK_a, false);
  key(XK_Control_L, false);
  // Lock state belongs to the server and outlasts this client, so it is undone for whatever runs
  // next on the same display.
  key(XK_Caps_Lock, true); // both off again
  key(XK_Caps_Lock, false);
  key(XK_Num_Lock, true);
  key(XK_Num_Lock, false);
  pump();
  EXPECT_EQ(enter, 2);
  EXPECT_EQ(stop, 2);

  session_->ungrabAll(&owner_);
  key(XK_Return, true);
  key(XK_Return, false);
  pump();
  EXPECT_EQ(enter, 2) << "ungrabbed keys no longer fire";
}

// The competing grab needs a second session, because the conflict is between two clients of the
// server.
TEST_F(X11SessionTest, AKeyHeldByAnotherClientFailsAloneAndTheOtherWorks) {
  auto other = kit::x11::X11Session::open();
  ASSERT_TRUE(other);
  const int otherOwner = 0;
  ASSERT_TRUE(other->grabHotKey(&otherOwner, 1, kit::kModNone, kit::kKeyReturn, [] {}));

  int stop = 0;
  EXPECT_FALSE(session_->grabHotKey(&owner_, 0xC00B, kit::kModNone, kit::kKeyReturn, [] {}));
  EXPECT_TRUE(session_->grabHotKey(&owner_, 0xC00C, kit::kModControl, kit::kKeyA, [&] { ++stop; }));
  key(XK_Control_L, true);
  key(XK_a, true);
  key(XK_a, false);
  key(XK_Control_L, false);
  pump();
  EXPECT_EQ(stop, 1);
  // The handler refers to the local stop, while session_ outlives the test body, so the grab is
  // dropped first.
  session_->ungrabAll(&owner_);
}

// The first two calls use id 1 and fail on the key and on the modifier. That the third succeeds
// with the same id shows that a refused grab leaves nothing behind.
TEST_F(X11SessionTest, UnknownKeysAndReusedIdsAreRefused) {
  EXPECT_FALSE(session_->grabHotKey(&owner_, 1, kit::kModNone, 0x07, [] {}));
  EXPECT_FALSE(session_->grabHotKey(&owner_, 1, 0x100, kit::kKeyA, [] {}));
  EXPECT_TRUE(session_->grabHotKey(&owner_, 1, kit::kModShift, kit::kKeyA, [] {}));
  EXPECT_FALSE(session_->grabHotKey(&owner_, 1, kit::kModAlt, kit::kKeyA, [] {})) << "id in use";
  EXPECT_FALSE(session_->grabHotKey(&owner_, 2, kit::kModShift, kit::kKeyA, [] {})) << "key in use";
  // Releasing id 1 must free its key as well: the next call takes Shift+A under id 2.
  session_->ungrabHotKey(&owner_, 1);
  EXPECT_TRUE(session_->grabHotKey(&owner_, 2, kit::kModShift, kit::kKeyA, [] {}));
  session_->ungrabAll(&owner_);
}

} // namespace
