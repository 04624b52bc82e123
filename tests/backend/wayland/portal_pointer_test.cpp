// The pointer on GNOME, on a headless mutter with its portals
// (scripts/mutter-session.sh): the screen-cast consent answered through
// AT-SPI as a user would (tests/e2e/wayland/gnome_consent.py), the pointer
// moved through the RemoteDesktop portal to known points, and what
// PortalPointer reports compared with them.
//
// The suites share one session and run in this order: refused, followed,
// back without asking, ended.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "kit/portal/portal_injector.h"
#include "kit/portal/portal_pointer.h"

extern char **environ;

namespace {

using kit::Point;
using kit::portal::PortalInjector;
using kit::portal::PortalPointer;
using State = PortalPointer::State;
using namespace std::chrono_literals;

// Generous: a consent dialog takes a few seconds to come up on a busy
// machine; nothing here should take long when it works.
constexpr auto kDialogTimeout = 60s;
constexpr auto kPointTimeout = 10s;

// Waits until `done` holds (checked every few milliseconds) or `limit`
// passed; true when it held.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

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

// The session every suite shares.
struct Session {
  std::unique_ptr<PortalPointer> pointer;
  std::unique_ptr<PortalInjector> injector;
};

Session &session() {
  static Session s;
  return s;
}

PortalPointer &pointer() {
  Session &s = session();
  if (!s.pointer) s.pointer = PortalPointer::open();
  if (!s.pointer) throw std::runtime_error("no ScreenCast portal with cursor metadata on this session");
  return *s.pointer;
}

bool stateIs(State state) { return pointer().state() == state; }

bool reads(Point want) {
  Point got{-1, -1};
  return pointer().pointer(got) && got.x == want.x && got.y == want.y;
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
    Session &s = session();
    {
      Consent share("share");
      pointer().watch(true);
      ASSERT_TRUE(share.answered());
      ASSERT_TRUE(waitUntil([] { return stateIs(State::Live); }, kDialogTimeout));
    }
    // The pointer is moved as the program's clicks move it.
    s.injector = PortalInjector::open();
    ASSERT_NE(s.injector, nullptr);
    Consent remote("remote");
    ASSERT_EQ(s.injector->request(), kit::InputAccess::Granted);
    ASSERT_TRUE(remote.answered());
  }

  void moveAndRead(Point to) {
    ASSERT_TRUE(session().injector->moveTo(to));
    EXPECT_TRUE(waitUntil([to] { return reads(to); }, kPointTimeout)) << "last read: " << [] {
      Point p{-1, -1};
      return pointer().pointer(p) ? std::to_string(p.x) + "," + std::to_string(p.y) : std::string("none");
    }();
  }
};

TEST_F(PortalPointerFollows, ReportsEachPointThePointerWentTo) {
  // The virtual monitor is 1024x768 at the desktop's origin.
  const Point points[] = {{100, 200}, {512, 384}, {0, 0}, {1023, 767}, {7, 700}, {1000, 3}};
  for (const Point &p : points) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    moveAndRead(p);
  }
}

TEST_F(PortalPointerFollows, ComesBackWithoutAskingAfterTrackingStopped) {
  moveAndRead({300, 300});
  pointer().watch(false);
  Point pos;
  EXPECT_FALSE(pointer().pointer(pos)) << "a position while not watched";
  // No dialog is answered now: the grant kept in memory must do.
  pointer().watch(true);
  ASSERT_TRUE(waitUntil([] { return stateIs(State::Live); }, kDialogTimeout)) << "the portal asked again";
  moveAndRead({640, 480});
}

TEST_F(PortalPointerFollows, NothingOnceTheCastEnded) {
  moveAndRead({50, 60});
  // GNOME's portal backend goes away: mutter stops its screen cast.
  const char *pid = std::getenv("PELORIN_PORTAL_GNOME_PID");
  ASSERT_NE(pid, nullptr);
  ASSERT_EQ(kill(std::atoi(pid), SIGKILL), 0);
  ASSERT_TRUE(waitUntil([] { return stateIs(State::Ended); }, kPointTimeout));
  Point pos;
  EXPECT_FALSE(pointer().pointer(pos));
}

} // namespace
