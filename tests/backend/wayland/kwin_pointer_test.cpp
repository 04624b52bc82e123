// The pointer on KDE Plasma, on a headless KWin with its portals
// (scripts/kwin-session.sh): a KWin script reports the pointer while it is
// watched; the pointer is moved through the RemoteDesktop portal (no
// dialog on KDE for a program that is not sandboxed) to known points.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/backend/wayland/pointer_test_support.h"

extern char **environ;

namespace {

using kit::Point;
using kit::portal::PortalInjector;
using kit::portal::PortalPointer;
using State = PortalPointer::State;
using namespace pointer_test;

// Calls KWin's scripting: isScriptLoaded or unloadScript of the script of
// process `pid` (ours by default; scripts are named after their pid).
bool scripting(const char *method, pid_t pid = getpid()) {
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  const std::string name = "pelorin-pointer-" + std::to_string(pid);
  GVariant *reply = g_dbus_connection_call_sync(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", method,
                                                g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  gboolean result = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &result);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return result;
}

bool scriptLoaded(pid_t pid = getpid()) { return scripting("isScriptLoaded", pid); }

class KWinPointer : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ASSERT_NO_THROW(pointer());
    session().injector = PortalInjector::open();
    ASSERT_NE(session().injector, nullptr);
    ASSERT_EQ(session().injector->request(), kit::InputAccess::Granted);
  }
};

TEST_F(KWinPointer, KWinIsAskedThroughItsScripting) {
  EXPECT_EQ(pointer().way(), PortalPointer::Way::KWinScript);
  Point pos;
  EXPECT_FALSE(pointer().pointer(pos)) << "a position before anything was watched";
  EXPECT_FALSE(scriptLoaded()) << "a script runs before the pointer is watched";
}

TEST_F(KWinPointer, ReportsEachPointThePointerWentTo) {
  pointer().watch(true);
  ASSERT_TRUE(waitUntil([] { return stateIs(State::Live); }, kPointTimeout));
  const kit::Rect all = session().injector->screen();
  const int w = all.right - all.left, h = all.bottom - all.top;
  ASSERT_GT(w, 0);
  // Not the very corner: KWin 5.27's portal puts an absolute move to (0, 0)
  // at (1, 1) (the edges themselves are reached).
  const Point points[] = {{100, 200}, {w / 2, h / 2}, {0, 5}, {5, 0}, {w - 1, h - 1}, {7, h - 68}, {w - 24, 3}};
  for (const Point &p : points) EXPECT_TRUE(movesAndReads({all.left + p.x, all.top + p.y}));
}

TEST_F(KWinPointer, TheScriptRunsOnlyWhileWatched) {
  pointer().watch(true);
  ASSERT_TRUE(waitUntil([] { return stateIs(State::Live); }, kPointTimeout));
  EXPECT_TRUE(scriptLoaded());
  pointer().watch(false);
  EXPECT_TRUE(waitUntil([] { return !scriptLoaded(); }, kPointTimeout)) << "the script still runs";
  Point pos;
  EXPECT_FALSE(pointer().pointer(pos)) << "a position while not watched";
  // And it comes back.
  pointer().watch(true);
  ASSERT_TRUE(waitUntil([] { return stateIs(State::Live); }, kPointTimeout));
  EXPECT_TRUE(movesAndReads({321, 123}));
}

TEST_F(KWinPointer, IsSetUpAgainAfterItsScriptWasUnloadedFromOutside) {
  pointer().watch(true);
  ASSERT_TRUE(waitUntil([] { return stateIs(State::Live); }, kPointTimeout));
  EXPECT_TRUE(movesAndReads({200, 100}));
  ASSERT_TRUE(scripting("unloadScript"));
  ASSERT_TRUE(waitUntil([] { return pointer().loss() == kit::PointerLoss::Failed; }, kPointTimeout))
      << "the script's end went unnoticed";
  ASSERT_TRUE(waitUntil([] { return stateIs(State::Live) && scriptLoaded(); }, kPointTimeout)) << "not set up again";
  EXPECT_EQ(pointer().loss(), kit::PointerLoss::NotLost);
  EXPECT_TRUE(movesAndReads({300, 150}));
}

// A copy of the program that was killed while its script ran: that script
// does not outlive it.
TEST_F(KWinPointer, AKilledCopysScriptIsUnloaded) {
  const char *argv[] = {"pelorin_kwin_pointer_tests", "--gtest_filter=KWinKilledCopy.FollowsUntilKilled", nullptr};
  // The copy says its script runs by making this file: killed between
  // loading and running it, its script never ran and cannot unload itself.
  const char *tmp = std::getenv("TMPDIR");
  const std::string live = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelorin-kwin-copy-" + std::to_string(getpid());
  std::remove(live.c_str());
  std::vector<std::string> env{"PELORIN_KWIN_KILLED_COPY=" + live};
  for (char **e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t copy = -1;
  ASSERT_EQ(posix_spawn(&copy, "/proc/self/exe", nullptr, nullptr, const_cast<char **>(argv), envp.data()), 0);
  const bool ran = waitUntil([&] { return access(live.c_str(), F_OK) == 0 && scriptLoaded(copy); }, kPointTimeout);
  kill(copy, SIGKILL);
  waitpid(copy, nullptr, 0);
  std::remove(live.c_str());
  ASSERT_TRUE(ran) << "the copy's script never ran";
  // The next start of ours finds it gone.
  pointer().watch(true);
  ASSERT_TRUE(waitUntil([] { return stateIs(State::Live); }, kPointTimeout));
  EXPECT_TRUE(waitUntil([copy] { return !scriptLoaded(copy); }, kPointTimeout)) << "the killed copy's script runs on";
}

// Run only as the copy above starts it: follows the pointer until killed.
TEST(KWinKilledCopy, FollowsUntilKilled) {
  const char *live = std::getenv("PELORIN_KWIN_KILLED_COPY");
  if (!live) GTEST_SKIP() << "run by AKilledCopysScriptIsUnloaded";
  pointer().watch(true);
  ASSERT_TRUE(waitUntil([] { return stateIs(State::Live); }, kPointTimeout));
  if (FILE *f = std::fopen(live, "w")) std::fclose(f);
  for (;;) pause();
}

} // namespace
