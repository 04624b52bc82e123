// The program's system-wide keys through the GlobalShortcuts portal, the
// KDE Plasma 5.27 way (shortcuts passed with the session) and the GNOME 48
// way (BindShortcuts after CreateSession), against a portal of the test's
// own on a private bus: the window (GTK, on the test's X display) holds
// the program's hot-key table, the portal desktop behind it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clicker/hot_keys.h"
#include "kit/gtk/gtk_platform.h"
#include "kit/portal/portal_desktop.h"
#include "tests/backend/portal/fake_portal.h"
#include "ui/form1_desc.h"

namespace {

using fake_portal::Answer;
using fake_portal::Binding;
using fake_portal::FakePortal;
using Held = std::map<std::string, std::string>;

struct Recorder : kit::FormEvents {
  std::vector<std::uint32_t> hotKeys;
  void controlClicked(int) override {}
  void controlChanged(int) override {}
  void hotKey(std::uint32_t id) override { hotKeys.push_back(id); }
  void commandReceived(int) override {}
  void closeRequested() override {}
};

// Runs the UI thread's loop (where activations arrive) until `done`.
template <typename F> bool pumpUntil(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {}
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

struct KeysCase {
  const char *name;
  std::uint32_t version;
  Binding binding;
  std::uint32_t bindCode; // BindShortcuts' answer
  bool taken;             // the keys end up the program's
};

class PortalKeys : public ::testing::TestWithParam<KeysCase> {
protected:
  static void SetUpTestSuite() {
    // The private bus takes DISPLAY away (against X11's bus autolaunch);
    // the window needs it back.
    const std::string display = g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "";
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    if (!display.empty()) g_setenv("DISPLAY", display.c_str(), TRUE);
  }
  static void TearDownTestSuite() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  void SetUp() override {
    gdk_set_allowed_backends("x11");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
  }
  static GTestDBus *bus_;
};
GTestDBus *PortalKeys::bus_ = nullptr;

TEST_P(PortalKeys, EnterUntilThePointIsFixedAndCtrlAOnlyWhileClicking) {
  const KeysCase &c = GetParam();
  Answer answer;
  answer.globalShortcutsVersion = c.version;
  answer.binding = c.binding;
  answer.bindCode = c.bindCode;
  FakePortal portal{answer};
  auto desktop = kit::portal::PortalDesktop::open();
  ASSERT_TRUE(desktop);
  ASSERT_TRUE(desktop->reach().globalKeys) << "the portal's keys were not taken as there";
  kit::gtk::GtkPlatform platform(std::move(desktop));
  Recorder events;
  auto window = platform.createForm(pelorin::Form1Description(), events);
  pelorin::HotKeyTable keys;

  // The window is made: Enter is proposed, as the desktop's own way wants.
  keys.acquire(platform, *window);
  EXPECT_EQ(keys.fixKeyTaken(), c.taken);
  EXPECT_EQ(portal.heldTriggers(), c.taken ? (Held{{"fix", "Return"}}) : Held{});
  for (const auto &s : portal.shortcutSessions()) {
    if (s.offered.empty() && s.bound.empty()) continue; // the probe at start
    SCOPED_TRACE(s.path);
    // KDE 5.27 binds what the session was made with (its BindShortcuts
    // opens System Settings); elsewhere BindShortcuts proposes the key.
    EXPECT_EQ(s.bindCalls, c.binding == Binding::BindShortcuts ? 1 : 0);
    if (!c.taken) {
      EXPECT_TRUE(s.closed) << "a session left open for a key not taken";
    }
  }
  EXPECT_FALSE(portal.press("stop")) << "Ctrl+A is held before clicking";
  if (!c.taken) {
    EXPECT_FALSE(keys.takeStopKey(*window));
    EXPECT_EQ(portal.heldTriggers(), Held{});
    keys.release(platform, *window);
    return;
  }

  // Clicking starts and stops twice: Ctrl+A is the program's only meanwhile.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    events.hotKeys.clear();
    ASSERT_TRUE(keys.takeStopKey(*window));
    EXPECT_EQ(portal.heldTriggers(), (Held{{"fix", "Return"}, {"stop", "CTRL+a"}}));
    // The user presses Ctrl+A, then Enter: each reaches the window as its
    // hot key, once (the releases that follow are no presses).
    ASSERT_TRUE(portal.press("stop"));
    ASSERT_TRUE(portal.press("fix"));
    ASSERT_TRUE(pumpUntil([&] { return events.hotKeys.size() >= 2; })) << events.hotKeys.size() << " keys arrived";
    ASSERT_EQ(events.hotKeys.size(), 2u);
    EXPECT_TRUE(keys.stopsClicking(events.hotKeys[0]));
    EXPECT_FALSE(keys.fixesPoint(events.hotKeys[0]));
    EXPECT_TRUE(keys.fixesPoint(events.hotKeys[1]));
    keys.releaseStopKey(*window);
    EXPECT_EQ(portal.heldTriggers(), (Held{{"fix", "Return"}})) << "Ctrl+A was not given back";
    EXPECT_FALSE(portal.press("stop"));
  }

  // The point fixed, Enter goes back too.
  keys.releaseFixKey(*window);
  EXPECT_EQ(portal.heldTriggers(), Held{});
  keys.release(platform, *window);
}

INSTANTIATE_TEST_SUITE_P(Desktops, PortalKeys,
                         ::testing::Values(KeysCase{"kde_5_27", 1, Binding::FromCreateSession, 0, true},
                                           KeysCase{"gnome_48", 1, Binding::BindShortcuts, 0, true},
                                           KeysCase{"version_2", 2, Binding::BindShortcuts, 0, true},
                                           KeysCase{"binding_dismissed", 1, Binding::BindShortcuts, 1, false}),
                         [](const testing::TestParamInfo<KeysCase> &c) { return std::string(c.param.name); });

} // namespace
