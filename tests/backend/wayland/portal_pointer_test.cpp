// The pointer on GNOME, on a headless mutter with its portals
// (scripts/mutter-session.sh): the screen-cast consent answered through
// AT-SPI as a user would (tests/e2e/wayland/gnome_consent.py), the pointer
// moved through the RemoteDesktop portal to known points, and what
// PortalPointer reports compared with them. The test moves the pointer
// through a session of its own, by relative motion in the desktop's
// pixels from its top-left corner: nothing of the program's conversions
// between the desktop and the streams is on both sides of a check.
//
// The suites share one session and run in this order: refused, followed,
// back without asking, back after GNOME's portal backend went away.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/backend/wayland/pointer_test_support.h"

extern char **environ;

namespace {

using kit::Point;
using kit::portal::PortalBus;
using kit::portal::PortalPointer;
using State = PortalPointer::State;
using namespace pointer_test;

// A consent dialog takes a few seconds to come up on a busy machine.
constexpr auto kDialogTimeout = 60s;

// tests/e2e/wayland/gnome_consent.py answering the next dialog(s).
class Consent {
public:
  explicit Consent(const char *how, int count = 1) {
    const std::string n = std::to_string(count);
    const char *argv[] = {"python3", PELORIN_GNOME_CONSENT, "--timeout", "60", how, n.c_str(), nullptr};
    if (posix_spawnp(&pid_, "python3", nullptr, nullptr, const_cast<char **>(argv), environ) != 0) pid_ = -1;
  }
  ~Consent() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Consent(const Consent &) = delete;
  Consent &operator=(const Consent &) = delete;

  // True when it answered every dialog it was told to.
  bool answered() {
    if (pid_ <= 0) return false;
    int status = 0;
    reaped_ = waitpid(pid_, &status, 0) == pid_;
    return reaped_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// The test's own hands: a RemoteDesktop session with the pointer alone (no
// stream), moved by relative motion, which mutter gives in the desktop's
// logical pixels and stops at the edges of its monitors.
class Hands {
public:
  // Asks the portal (answer its dialog with a Consent); nullptr when not
  // granted.
  static std::unique_ptr<Hands> open() {
    constexpr const char *kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
    auto bus = PortalBus::open();
    if (!bus) return nullptr;
    const std::string token = bus->newToken();
    auto created =
        bus->request(kRemoteDesktop, "CreateSession", {},
                     kit::portal::optionsDict({{"session_handle_token", g_variant_new_string(token.c_str())}}), 20'000);
    if (!created.granted()) return nullptr;
    std::string session = created.sessionHandle();
    if (session.empty()) session = bus->sessionPath(token);
    auto selected = bus->request(kRemoteDesktop, "SelectDevices", {g_variant_new_object_path(session.c_str())},
                                 kit::portal::optionsDict({{"types", g_variant_new_uint32(2)}}), 20'000);
    if (!selected.granted()) return nullptr;
    auto started =
        bus->request(kRemoteDesktop, "Start", {g_variant_new_object_path(session.c_str()), g_variant_new_string("")},
                     nullptr, 60'000);
    if (!started.granted()) return nullptr;
    return std::unique_ptr<Hands>(new Hands(std::move(bus), session));
  }
  // To the desktop's top-left corner, then by `to` from there. Mutter
  // stops a motion that would leave every monitor at the edge of the one
  // it starts on: the corner is reached in steps shorter than a monitor,
  // up, then left.
  bool moveTo(Point to) {
    for (int i = 0; i < 4; ++i) {
      if (!relative(0, -kStep)) return false;
    }
    for (int i = 0; i < 8; ++i) {
      if (!relative(-kStep, 0)) return false;
    }
    return relative(to.x, to.y);
  }

private:
  static constexpr double kStep = 512;
  Hands(std::unique_ptr<PortalBus> bus, std::string session) : bus_(std::move(bus)), session_(std::move(session)) {}
  bool relative(double dx, double dy) {
    return bus_->call("org.freedesktop.portal.RemoteDesktop", "NotifyPointerMotion",
                      g_variant_new("(oa{sv}dd)", session_.c_str(), nullptr, dx, dy));
  }
  std::unique_ptr<PortalBus> bus_;
  std::string session_;
};

// The test's hands, made now (their dialog answered), and used by
// movesAndReads.
::testing::AssertionResult takeHands() {
  static std::unique_ptr<Hands> hands;
  Consent remote("remote");
  hands = Hands::open();
  if (!hands) return ::testing::AssertionFailure() << "the test's own session was not granted";
  if (!remote.answered()) return ::testing::AssertionFailure() << "the test's own consent was not answered";
  session().move = [](Point to) { return hands->moveTo(to); };
  return ::testing::AssertionSuccess();
}

// The desktop as scripts/mutter-session.sh makes it: its monitors of
// 1024x768 side by side.
kit::Rect desktop() {
  const char *monitors = std::getenv("PELORIN_MUTTER_MONITORS");
  const int n = monitors ? std::atoi(monitors) : 1;
  return {0, 0, 1024 * (n > 0 ? n : 1), 768};
}

TEST(PortalPointerOffer, GnomeOffersTheScreenCastCursor) {
  ASSERT_NO_THROW(pointer());
  EXPECT_EQ(pointer().way(), PortalPointer::Way::ScreenCast);
  Point pos;
  EXPECT_FALSE(pointer().pointer(pos)) << "a position before anything was watched";
  EXPECT_EQ(pointer().state(), State::Idle);
}

TEST(PortalPointerConsent, RefusedConsentGivesNoPointer) {
  Consent refuse("cancel");
  pointer().watch(true);
  ASSERT_TRUE(refuse.answered()) << "the consent dialog was not there to refuse";
  ASSERT_TRUE(waitUntil([] { return stateIs(State::Refused); }, kDialogTimeout));
  Point pos;
  EXPECT_FALSE(pointer().pointer(pos));
  pointer().watch(false);
  EXPECT_EQ(pointer().state(), State::Idle);
}

class PortalPointerFollows : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    {
      Consent share("share");
      pointer().watch(true);
      ASSERT_TRUE(share.answered());
      ASSERT_TRUE(waitUntil([] { return stateIs(State::Live); }, kDialogTimeout));
    }
    ASSERT_TRUE(takeHands());
  }
};

TEST_F(PortalPointerFollows, ReportsEachPointThePointerWentTo) {
  // The session's monitors, side by side: corners, middles and the edges
  // between them (on two monitors the middle is the second one's first
  // column).
  const kit::Rect all = desktop();
  const int w = all.right - all.left, h = all.bottom - all.top;
  ASSERT_GT(w, 0);
  const Point points[] = {{100, 200},  {w / 2, h / 2}, {0, 0},         {w - 1, h - 1},
                          {7, h - 68}, {w - 24, 3},    {w / 2 - 1, 5}, {w / 2 + 100, h - 1}};
  for (const Point &p : points) EXPECT_TRUE(movesAndReads({all.left + p.x, all.top + p.y}));
}

TEST_F(PortalPointerFollows, ComesBackWithoutAskingAfterTrackingStopped) {
  EXPECT_TRUE(movesAndReads({300, 300}));
  pointer().watch(false);
  Point pos;
  EXPECT_FALSE(pointer().pointer(pos)) << "a position while not watched";
  // No dialog is answered now: the grant kept in memory must do.
  pointer().watch(true);
  ASSERT_TRUE(waitUntil([] { return stateIs(State::Live); }, kDialogTimeout)) << "the portal asked again";
  EXPECT_TRUE(movesAndReads({640, 480}));
}

// GNOME's portal backend's pid, as the bus that started it tells; 0 when
// it is not on the bus.
pid_t backendPid() {
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 0;
  GVariant *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                g_variant_new("(s)", "org.freedesktop.impl.portal.desktop.gnome"),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return 0;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

TEST_F(PortalPointerFollows, IsSetUpAgainAfterTheCastEndedOnItsOwn) {
  EXPECT_TRUE(movesAndReads({50, 60}));
  // GNOME's portal backend goes away: mutter stops its screen casts (the
  // clicks' session ends too).
  const pid_t pid = backendPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_TRUE(waitUntil([] { return pointer().loss() == kit::PointerLoss::Failed; }, kPointTimeout));
  Point pos;
  EXPECT_FALSE(pointer().pointer(pos)) << "a position from a cast that ended";
  // The backend comes back: the bus starts it again at the next request.
  {
    // The grant the portal kept restores the cast without a dialog, where
    // it can; a dialog, if one comes, is answered.
    Consent share("share");
    ASSERT_TRUE(waitUntil([] { return stateIs(State::Live); }, kDialogTimeout)) << "not set up again";
  }
  EXPECT_EQ(pointer().loss(), kit::PointerLoss::NotLost);
  // The pointer is moved through a new remote desktop session.
  ASSERT_TRUE(takeHands());
  EXPECT_TRUE(movesAndReads({70, 80}));
}

} // namespace
