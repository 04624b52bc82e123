// The pointer on KDE Plasma, on a headless KWin with its portals
// (scripts/kwin-session.sh): a KWin script reports the pointer while it is
// watched; the pointer is moved through the RemoteDesktop portal (no
// dialog on KDE for a program that is not sandboxed) to known points.

#include <gtest/gtest.h>

#include <string>

#include "tests/backend/wayland/pointer_test_support.h"

namespace {

using kit::Point;
using kit::portal::PortalInjector;
using kit::portal::PortalPointer;
using State = PortalPointer::State;
using namespace pointer_test;

// Whether KWin still runs a script of ours (it is named after our pid).
bool scriptLoaded() {
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  const std::string name = "pelorin-pointer-" + std::to_string(getpid());
  GVariant *reply = g_dbus_connection_call_sync(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                                                "isScriptLoaded", g_variant_new("(s)", name.c_str()),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  gboolean loaded = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &loaded);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return loaded;
}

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

} // namespace
