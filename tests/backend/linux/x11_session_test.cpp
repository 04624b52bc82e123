// The X11 session against a real X server (a private Xvfb under ctest).

#include "kit/x11/x11_session.h"

#include <glib.h>
#include <gtest/gtest.h>
// After gtest: X11 defines macros such as None.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kit/linux/worker_thread.h"

namespace {

class X11SessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    session_ = kit::x11::X11Session::open();
    ASSERT_TRUE(session_);
    ASSERT_TRUE(session_->hasXTest());
    // A second client plays the user: its key events pass through the server and reach the session
    // only by way of its grabs.
    keyboard_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(keyboard_);
  }
  void TearDown() override {
    if (keyboard_) XCloseDisplay(keyboard_);
  }

  // Injects key events from another client, as a user's keyboard would.
  void key(KeySym sym, bool down) {
    // XTest takes a keycode, so the keysym is looked up in the server's current keyboard map.
    // XSync then waits until the server has handled the event, which keeps successive keys in
    // order.
    XTestFakeKeyEvent(keyboard_, XKeysymToKeycode(keyboard_, sym), down ? True : False, CurrentTime);
    XSync(keyboard_, False);
  }
  // Hot key callbacks run from the main loop, so counters are read only after this has run. It
  // handles at most one round of events each millisecond and lasts the full time.
  static void pump(int ms = 150) {
    const std::int64_t end = kit::linuxos::MonotonicNs() + std::int64_t{ms} * 1'000'000;
    while (kit::linuxos::MonotonicNs() < end) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
  }

  std::unique_ptr<kit::x11::X11Session> session_;
  Display *keyboard_ = nullptr;
  // Its address marks whose hot keys are whose: grabs are made with it, and ungrabAll with the
  // same address drops them.
  const int owner_ = 0;
};

// Every move shows at the next read, however it came: a warp tells no
// event to anyone, so a reader that waits for motion events misses it.
TEST_F(X11SessionTest, EveryMoveShowsAtTheNextRead) {
  struct Move {
    const char *how;
    int x, y;
    bool warp; // XWarpPointer; otherwise motion through XTest, as a mouse moves
  };
  // Each place differs from the one before, so a stale reading fails its step. The step from
  // 150,70 to 150,71 is a warp of a single pixel.
  const Move moves[] = {{"motion", 123, 45, false}, {"warp", 200, 60, true}, {"warp again", 210, 64, true},
                        {"motion", 150, 70, false}, {"warp", 150, 71, true}, {"motion back", 123, 45, false}};
  kit::Point p;
  ASSERT_TRUE(session_->pointer(p));
  for (const Move &m : moves) {
    // From another client, as a user's mouse or another program would.
    if (m.warp) {
      XWarpPointer(keyboard_, 0, DefaultRootWindow(keyboard_), 0, 0, 0, 0, m.x, m.y);
    } else {
      XTestFakeMotionEvent(keyboard_, -1, m.x, m.y, CurrentTime);
    }
    // The session reads over another connection, so the move must have been handled by the server
    // before that read is sent.
    XSync(keyboard_, False);
    // The main loop runs between the reads, as the tracking timer's ticks do.
    while (g_main_context_iteration(nullptr, FALSE)) {}
    ASSERT_TRUE(session_->pointer(p)) << m.how;
    EXPECT_EQ(p.x, m.x) << m.how;
    EXPECT_EQ(p.y, m.y) << m.how;
  }
}

TEST_F(X11SessionTest, HotKeysFireOncePerPressWithAnyLockState) {
  int enter = 0, stop = 0;
  // The callbacks refer to counters on this stack frame, so the grabs are dropped before the test
  // ends.
  ASSERT_TRUE(session_->grabHotKey(&owner_, 0xC00B, kit::kModNone, kit::kKeyReturn, [&] { ++enter; }));
  ASSERT_TRUE(session_->grabHotKey(&owner_, 0xC00C, kit::kModControl, kit::kKeyA, [&] { ++stop; }));

  // Enter is pressed twice in all, once held and once with Caps Lock on, and Ctrl+A twice, once
  // plain and once with both locks on. That gives the 2 and 2 expected below. The lone A in
  // between must add nothing.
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
  // The lock state belongs to the server and outlives this test, so both are switched off again
  // for whatever runs next.
  key(XK_Caps_Lock, true); // both off again
  key(XK_Caps_Lock, false);
  key(XK_Num_Lock, true);
  key(XK_Num_Lock, false);
  pump();
  EXPECT_EQ(enter, 2);
  EXPECT_EQ(stop, 2);

  session_->ungrabAll(&owner_);
  // Presses Enter once more after the grabs are gone; the counter must stay at 2.
  key(XK_Return, true);
  key(XK_Return, false);
  pump();
  EXPECT_EQ(enter, 2) << "ungrabbed keys no longer fire";
}

TEST_F(X11SessionTest, AKeyHeldByAnotherClientFailsAloneAndTheOtherWorks) {
  auto other = kit::x11::X11Session::open();
  ASSERT_TRUE(other);
  const int otherOwner = 0;
  // The server lets one client at a time grab a given key with given modifiers, so the other
  // session must take Enter first. It holds the key until the test ends.
  ASSERT_TRUE(other->grabHotKey(&otherOwner, 1, kit::kModNone, kit::kKeyReturn, [] {}));

  int stop = 0;
  // A refused grab arrives as an X error, which by default ends the program in Xlib. Here it has
  // to become a plain false, and the session must go on to take and serve another key.
  EXPECT_FALSE(session_->grabHotKey(&owner_, 0xC00B, kit::kModNone, kit::kKeyReturn, [] {}));
  EXPECT_TRUE(session_->grabHotKey(&owner_, 0xC00C, kit::kModControl, kit::kKeyA, [&] { ++stop; }));
  key(XK_Control_L, true);
  key(XK_a, true);
  key(XK_a, false);
  key(XK_Control_L, false);
  pump();
  EXPECT_EQ(stop, 1);
  session_->ungrabAll(&owner_);
}

// Key sequences as a user types them, each with the number of times Enter
// and Ctrl+A must act. A held key acts once; keys rolled over never make
// the next press of a hot key go unnoticed.
struct KeyStep {
  KeySym sym;
  bool down;
  int holdMs = 0; // pumped after the step: past the auto-repeat delay, the server repeats
};

struct SequenceCase {
  const char *name;
  std::vector<KeyStep> steps;
  // How many times each callback must have run once all the steps are done.
  int enter, stop;
};

void PrintTo(const SequenceCase &c, std::ostream *os) { *os << c.name; }

class HotKeySequenceTest : public X11SessionTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(HotKeySequenceTest, EachPressActsOnce) {
  const SequenceCase &c = GetParam();
  int enter = 0, stop = 0;
  ASSERT_TRUE(session_->grabHotKey(&owner_, 0xC00B, kit::kModNone, kit::kKeyReturn, [&] { ++enter; }));
  ASSERT_TRUE(session_->grabHotKey(&owner_, 0xC00C, kit::kModControl, kit::kKeyA, [&] { ++stop; }));
  for (const KeyStep &step : c.steps) {
    key(step.sym, step.down);
    // A short pump after each step lets the session see the keys one by one, as it would at typing
    // speed, instead of a whole sequence at once.
    pump(step.holdMs > 0 ? step.holdMs : 20);
  }
  pump();
  EXPECT_EQ(enter, c.enter);
  EXPECT_EQ(stop, c.stop);
  session_->ungrabAll(&owner_);
}

const KeyStep kReturn[] = {{XK_Return, true}, {XK_Return, false}};
// Control goes down first and up last, so both events of the A key carry the Control modifier.
const KeyStep kCtrlA[] = {{XK_Control_L, true}, {XK_a, true}, {XK_a, false}, {XK_Control_L, false}};

// An array reference has its length in its type, so there is one overload for the two steps of
// `kReturn` and one for the four of `kCtrlA`. `steps` is a copy that the caller's literal fills,
// and it is returned longer.
std::vector<KeyStep> Then(std::vector<KeyStep> steps, const KeyStep (&more)[2]) {
  steps.insert(steps.end(), std::begin(more), std::end(more));
  return steps;
}
std::vector<KeyStep> Then(std::vector<KeyStep> steps, const KeyStep (&more)[4]) {
  steps.insert(steps.end(), std::begin(more), std::end(more));
  return steps;
}

// Modifiers at the moment of the press decide. In CtrlARolledOverReturnThenReturn, Return first
// goes down while Control is held, so it is no hot key and only the last Return counts: 1 and 1.
// In CtrlAThenPlainReturnRolledOverThenReturn, Control is up before Return goes down, so both
// presses count: 2 and 1. In ReturnRolledOverCtrlAThenCtrlA, Ctrl+A acts while Return is still
// down and once more afterwards: 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Sequences, HotKeySequenceTest,
    ::testing::Values(SequenceCase{"KeypadEnter", {{XK_KP_Enter, true}, {XK_KP_Enter, false}}, 1, 0},
                      SequenceCase{"KeypadEnterWithNumLock",
                                   {{XK_Num_Lock, true},
                                    {XK_Num_Lock, false},
                                    {XK_KP_Enter, true},
                                    {XK_KP_Enter, false},
                                    {XK_Num_Lock, true},
                                    {XK_Num_Lock, false}},
                                   1,
                                   0},
                      SequenceCase{"BothEnterKeys", Then({{XK_KP_Enter, true}, {XK_KP_Enter, false}}, kReturn), 2, 0},
                      SequenceCase{"ReturnRolledOverAThenCtrlA",
                                   Then({{XK_Return, true}, {XK_a, true}, {XK_Return, false}, {XK_a, false}}, kCtrlA),
                                   1, 1},
                      SequenceCase{"CtrlARolledOverReturnThenReturn",
                                   Then({{XK_Control_L, true},
                                         {XK_a, true},
                                         {XK_Return, true},
                                         {XK_a, false},
                                         {XK_Control_L, false},
                                         {XK_Return, false}},
                                        kReturn),
                                   1, 1},
                      SequenceCase{"CtrlAThenPlainReturnRolledOverThenReturn",
                                   Then({{XK_Control_L, true},
                                         {XK_a, true},
                                         {XK_Control_L, false},
                                         {XK_Return, true},
                                         {XK_a, false},
                                         {XK_Return, false}},
                                        kReturn),
                                   2, 1},
                      SequenceCase{"ReturnRolledOverCtrlAThenCtrlA",
                                   Then({{XK_Return, true},
                                         {XK_Control_L, true},
                                         {XK_a, true},
                                         {XK_Return, false},
                                         {XK_a, false},
                                         {XK_Control_L, false}},
                                        kCtrlA),
                                   1, 2},
                      SequenceCase{"HeldReturnActsOnce", {{XK_Return, true, 900}, {XK_Return, false}}, 1, 0},
                      SequenceCase{"HeldKeypadEnterActsOnce", {{XK_KP_Enter, true, 900}, {XK_KP_Enter, false}}, 1, 0},
                      SequenceCase{"HeldCtrlAActsOnce",
                                   {{XK_Control_L, true}, {XK_a, true, 900}, {XK_a, false}, {XK_Control_L, false}},
                                   0,
                                   1}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(X11SessionTest, UngrabbingEnterGivesBothEnterKeysBack) {
  int enter = 0;
  ASSERT_TRUE(session_->grabHotKey(&owner_, 0xC00B, kit::kModNone, kit::kKeyReturn, [&] { ++enter; }));
  // One grab of Enter also covers the keypad's Enter, so giving up its id must release both keys.
  session_->ungrabHotKey(&owner_, 0xC00B);
  key(XK_KP_Enter, true);
  key(XK_KP_Enter, false);
  pump();
  EXPECT_EQ(enter, 0);
  auto other = kit::x11::X11Session::open();
  ASSERT_TRUE(other);
  const int otherOwner = 0;
  // Succeeds only if the server holds no leftover grab of the main Enter key, which the counter
  // above could not show.
  EXPECT_TRUE(other->grabHotKey(&otherOwner, 1, kit::kModNone, kit::kKeyReturn, [] {}))
      << "another client takes Enter again";
  other->ungrabAll(&otherOwner);
}

TEST_F(X11SessionTest, AKeypadEnterHeldElsewhereLeavesTheMainEnter) {
  // The other client holds only the keypad's Enter.
  Display *other = XOpenDisplay(nullptr);
  ASSERT_TRUE(other);
  // A grab in X matches the modifiers exactly, so the keypad key is taken once for each mix of
  // Caps Lock and Num Lock, the latter usually being Mod2.
  const unsigned locks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
  const auto keypad = XKeysymToKeycode(other, XK_KP_Enter);
  for (const unsigned lock : locks) {
    XGrabKey(other, keypad, lock, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  }
  // The grabs must be in place on the server before the session tries for Enter on its own
  // connection.
  XSync(other, False);
  int enter = 0;
  // The keypad key is an extra: failing to get it must not make the whole hot key fail, or cost
  // the main Enter key its grab.
  EXPECT_TRUE(session_->grabHotKey(&owner_, 0xC00B, kit::kModNone, kit::kKeyReturn, [&] { ++enter; }));
  key(XK_Return, true);
  key(XK_Return, false);
  pump();
  EXPECT_EQ(enter, 1);
  session_->ungrabAll(&owner_);
  // Closing the connection also releases the grabs made on it.
  XCloseDisplay(other);
}

TEST_F(X11SessionTest, UnknownKeysAndReusedIdsAreRefused) {
  // An unknown key and then an unknown modifier bit are refused. Neither attempt may use up id 1,
  // since the next grab takes that same id.
  EXPECT_FALSE(session_->grabHotKey(&owner_, 1, kit::kModNone, 0x07, [] {}));
  EXPECT_FALSE(session_->grabHotKey(&owner_, 1, 0x100, kit::kKeyA, [] {}));
  EXPECT_TRUE(session_->grabHotKey(&owner_, 1, kit::kModShift, kit::kKeyA, [] {}));
  EXPECT_FALSE(session_->grabHotKey(&owner_, 1, kit::kModAlt, kit::kKeyA, [] {})) << "id in use";
  EXPECT_FALSE(session_->grabHotKey(&owner_, 2, kit::kModShift, kit::kKeyA, [] {})) << "key in use";
  session_->ungrabHotKey(&owner_, 1);
  // Freeing id 1 also frees its key. Id 2 was refused before, and that refusal must not have left
  // it marked as used.
  EXPECT_TRUE(session_->grabHotKey(&owner_, 2, kit::kModShift, kit::kKeyA, [] {}));
  session_->ungrabAll(&owner_);
}

} // namespace
