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
#include <utility>
#include <vector>

#include "clicker/hot_keys.h"
#include "kit/application.h"
#include "kit/gtk/gtk_platform.h"
#include "kit/linux/bus_commands.h"
#include "kit/portal/portal_desktop.h"
#include "tests/backend/portal/fake_portal.h"
#include "ui/form1.h"
#include "ui/form1_desc.h"

namespace {

using fake_portal::Answer;
using fake_portal::Binding;
using fake_portal::FakePortal;
using Held = std::map<std::string, std::string>;

struct Recorder : kit::FormEvents {
  std::vector<std::uint32_t> hotKeys;
  std::vector<std::pair<std::uint32_t, kit::HotKeyOutcome>> settled;
  std::vector<int> commands;
  void controlClicked(int) override {}
  void controlChanged(int) override {}
  void hotKey(std::uint32_t id) override { hotKeys.push_back(id); }
  void hotKeySettled(std::uint32_t id, kit::HotKeyOutcome outcome) override { settled.emplace_back(id, outcome); }
  void commandReceived(int command) override { commands.push_back(command); }
  void closeRequested() override {}
};

// Runs the UI thread's loop (where activations arrive) until `done`.
template <typename F> bool pumpUntil(F done, int seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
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
  std::uint32_t bindCode;    // BindShortcuts' answer
  bool taken;                // the keys end up the program's
  bool boundSaysTwo = false; // a binding made is answered 2 (GNOME 48)
};

// Each suite has a private session bus of its own, the test's X display
// kept for the window.
template <typename Base> class OnPrivateBus : public Base {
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
template <typename Base> GTestDBus *OnPrivateBus<Base>::bus_ = nullptr;

class PortalKeys : public OnPrivateBus<::testing::TestWithParam<KeysCase>> {};

TEST_P(PortalKeys, EnterUntilThePointIsFixedAndCtrlAOnlyWhileClicking) {
  const KeysCase &c = GetParam();
  Answer answer;
  answer.globalShortcutsVersion = c.version;
  answer.binding = c.binding;
  answer.bindCode = c.bindCode;
  answer.boundSaysTwo = c.boundSaysTwo;
  FakePortal portal{answer};
  auto desktop = kit::portal::PortalDesktop::open();
  ASSERT_TRUE(desktop);
  ASSERT_TRUE(desktop->reach().globalKeys) << "the portal's keys were not taken as there";
  kit::gtk::GtkPlatform platform(std::move(desktop));
  Recorder events;
  auto window = platform.createForm(pelorin::Form1Description(), events);
  pelorin::HotKeyTable keys;

  // The window is made: Enter is proposed, as the desktop's own way wants.
  // The portal answers later, on the loop, as the window tells the table.
  const auto settle = [&](std::size_t n) {
    EXPECT_TRUE(pumpUntil([&] { return events.settled.size() >= n; })) << "no answer for the key";
    for (std::size_t i = n - 1; i < events.settled.size(); ++i) {
      keys.settled(events.settled[i].first, events.settled[i].second);
    }
  };
  keys.acquire(platform, *window);
  EXPECT_TRUE(keys.fixKeyTaken()) << "Enter is asked for";
  settle(1);
  EXPECT_EQ(events.settled[0].second, c.taken ? kit::HotKeyOutcome::Taken : kit::HotKeyOutcome::Declined);
  EXPECT_EQ(keys.fixKeyTaken(), c.taken);
  EXPECT_EQ(portal.heldTriggers(), c.taken ? (Held{{"fix", "Return"}}) : Held{});
  // A key not taken leaves no session open (closed without waiting: the
  // portal sees it soon).
  const auto openKeySessions = [&] {
    int open = 0;
    for (const auto &s : portal.shortcutSessions()) open += !s.closed && !s.offered.empty();
    return open;
  };
  if (!c.taken) {
    EXPECT_TRUE(pumpUntil([&] { return openKeySessions() == 0; })) << "a session left open";
  }
  for (const auto &s : portal.shortcutSessions()) {
    if (s.offered.empty() && s.bound.empty()) continue; // the probe at start
    SCOPED_TRACE(s.path);
    // KDE 5.27 binds what the session was made with (its BindShortcuts
    // opens System Settings); elsewhere BindShortcuts proposes the key.
    EXPECT_EQ(s.bindCalls, c.binding == Binding::BindShortcuts ? 1 : 0);
  }
  EXPECT_FALSE(portal.press("stop")) << "Ctrl+A is held before clicking";
  if (!c.taken) {
    EXPECT_TRUE(keys.takeStopKey(*window));
    settle(2);
    EXPECT_EQ(events.settled[1].second, kit::HotKeyOutcome::Declined);
    EXPECT_FALSE(keys.stopKeyTaken());
    EXPECT_EQ(portal.heldTriggers(), Held{});
    keys.release(platform, *window);
    return;
  }

  // Clicking starts and stops twice: Ctrl+A is the program's only meanwhile.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    events.hotKeys.clear();
    ASSERT_TRUE(keys.takeStopKey(*window));
    settle(static_cast<std::size_t>(run) + 2);
    ASSERT_EQ(events.settled.back().second, kit::HotKeyOutcome::Taken);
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
    EXPECT_TRUE(pumpUntil([&] {
      return portal.heldTriggers() == Held{{"fix", "Return"}};
    })) << "Ctrl+A was not given back";
    EXPECT_FALSE(portal.press("stop"));
  }

  // The point fixed, Enter goes back too.
  keys.releaseFixKey(*window);
  EXPECT_TRUE(pumpUntil([&] { return portal.heldTriggers().empty(); }));
  keys.release(platform, *window);
}

INSTANTIATE_TEST_SUITE_P(Desktops, PortalKeys,
                         ::testing::Values(KeysCase{"kde_5_27", 1, Binding::FromCreateSession, 0, true},
                                           KeysCase{"gnome_48", 1, Binding::BindShortcuts, 0, true, true},
                                           KeysCase{"bound_and_answered_0", 1, Binding::BindShortcuts, 0, true},
                                           KeysCase{"version_2", 2, Binding::BindShortcuts, 0, true},
                                           KeysCase{"binding_dismissed", 1, Binding::BindShortcuts, 1, false},
                                           // GNOME 48 when the user cancels Settings' dialog
                                           KeysCase{"binding_not_given", 1, Binding::BindShortcuts, 2, false}),
                         [](const testing::TestParamInfo<KeysCase> &c) { return std::string(c.param.name); });

// GNOME's backend ends (it crashed) while Enter is the program's: whether
// the portal closes the key's session or keeps it (the key let go all the
// same), the key is asked for again, the window told nothing more, and
// Enter works again. A close with no backend ended is left as it is.
enum class KeyEnd { BackendEndsSessionsClosed, BackendEndsSessionsKept, SessionsClosed };
struct ClosedKeyCase {
  const char *name;
  KeyEnd end;
};

class PortalClosedKey : public OnPrivateBus<::testing::TestWithParam<ClosedKeyCase>> {};

TEST_P(PortalClosedKey, IsAskedForAgainOnlyWhenTheBackendEnded) {
  const ClosedKeyCase &c = GetParam();
  Answer answer;
  answer.globalShortcutsVersion = 1;
  answer.binding = Binding::BindShortcuts;
  answer.boundSaysTwo = true;
  answer.gnomeBackend = true;
  FakePortal portal{answer};
  auto desktop = kit::portal::PortalDesktop::open();
  ASSERT_TRUE(desktop);
  kit::gtk::GtkPlatform platform(std::move(desktop));
  Recorder events;
  auto window = platform.createForm(pelorin::Form1Description(), events);
  pelorin::HotKeyTable keys;
  keys.acquire(platform, *window);
  ASSERT_TRUE(pumpUntil([&] { return events.settled.size() >= 1; })) << "no answer for Enter";
  keys.settled(events.settled[0].first, events.settled[0].second);
  ASSERT_EQ(events.settled[0].second, kit::HotKeyOutcome::Taken);
  ASSERT_EQ(portal.heldTriggers(), (Held{{"fix", "Return"}}));

  const bool backendEnds = c.end != KeyEnd::SessionsClosed;
  if (c.end == KeyEnd::BackendEndsSessionsKept) {
    portal.endBackendKeepingSessions();
  } else {
    portal.closeShortcutSessions(backendEnds);
  }
  const auto liveFixSessions = [&] {
    int live = 0;
    for (const auto &s : portal.shortcutSessions()) {
      for (const auto &k : s.offered) live += !s.closed && k.id == "fix";
    }
    return live;
  };
  if (backendEnds) {
    ASSERT_TRUE(pumpUntil([&] { return portal.heldTriggers() == Held{{"fix", "Return"}}; })) << "Enter not bound again";
  }
  // Ctrl+A, asked for now, is answered after whatever the portal answered
  // before: Enter's renewal is in place (or would be asked for) by then.
  ASSERT_TRUE(keys.takeStopKey(*window));
  ASSERT_TRUE(pumpUntil([&] { return events.settled.size() >= 2; })) << "no answer for Ctrl+A";
  keys.settled(events.settled[1].first, events.settled[1].second);
  if (backendEnds) {
    ASSERT_TRUE(portal.press("fix"));
    ASSERT_TRUE(pumpUntil([&] { return !events.hotKeys.empty(); })) << "Enter did not reach the window";
    EXPECT_TRUE(keys.fixesPoint(events.hotKeys[0]));
  } else {
    EXPECT_EQ(liveFixSessions(), 0) << "Enter asked for again";
    EXPECT_FALSE(portal.press("fix"));
  }
  // Told once: the key was taken.
  for (std::size_t i = 1; i < events.settled.size(); ++i) EXPECT_NE(events.settled[i].first, events.settled[0].first);
  keys.release(platform, *window);
}

INSTANTIATE_TEST_SUITE_P(Closes, PortalClosedKey,
                         ::testing::Values(ClosedKeyCase{"after_the_backend_ended", KeyEnd::BackendEndsSessionsClosed},
                                           ClosedKeyCase{"kept_as_the_backend_ended", KeyEnd::BackendEndsSessionsKept},
                                           ClosedKeyCase{"by_the_desktop_alone", KeyEnd::SessionsClosed}),
                         [](const testing::TestParamInfo<ClosedKeyCase> &c) { return std::string(c.param.name); });

// A portal that never answers freezes nothing: the window's loop runs on
// (its timers fire, a command from another process is served at once),
// and closing returns at once, the question withdrawn.
struct HungCase {
  const char *name;
  int answered; // GlobalShortcuts requests answered before it hangs: 1 is the probe at start
};

class PortalHangs : public OnPrivateBus<::testing::TestWithParam<HungCase>> {};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_P(PortalHangs, TheLoopRunsCommandsAreServedAndClosingReturns) {
  Answer answer;
  answer.globalShortcutsVersion = 1;
  answer.binding = Binding::BindShortcuts;
  answer.shortcutRequestsAnswered = GetParam().answered;
  FakePortal portal{answer};
  auto start = std::chrono::steady_clock::now();
  auto platform = std::make_unique<kit::gtk::GtkPlatform>(kit::portal::PortalDesktop::open());
  Recorder events;
  auto window = platform->createForm(pelorin::Form1Description(), events);
  ASSERT_TRUE(window->registerHotKey(0xC00C, kit::kModControl, kit::kKeyA)) << "Ctrl+A is asked for";
  // Loose: the old way waited up to 20 s per question here.
  EXPECT_LT(secondsSince(start), 5.0) << "start-up or the key waited for the portal";
  ASSERT_TRUE(pumpUntil([&] { return portal.heldShortcutRequests() == 1; })) << "the request never reached the portal";

  // The loop runs: a timer on it fires, and a command another process
  // sends (as `pelorin --stop` does) is served.
  bool fired = false;
  g_timeout_add(
      10, [](gpointer flag) { return *static_cast<bool *>(flag) = true, G_SOURCE_REMOVE; }, &fired);
  int answered = -1;
  std::thread sender([&] { answered = kit::linuxos::SendCommand(pelorin::Form1Description(), pelorin::kStopCommand); });
  const bool served = pumpUntil([&] { return fired && events.commands.size() == 1; });
  sender.join();
  EXPECT_TRUE(served) << "the loop stood still";
  EXPECT_EQ(answered, 1) << "the command was not answered";
  EXPECT_TRUE(events.settled.empty()) << "an answer nobody gave";

  // Closing returns at once and withdraws the question.
  start = std::chrono::steady_clock::now();
  window.reset();
  platform.reset();
  EXPECT_LT(secondsSince(start), 2.0) << "closing waited for the portal";
  EXPECT_TRUE(pumpUntil([&] { return !portal.closedRequests().empty(); })) << "the pending request was left open";
}

INSTANTIATE_TEST_SUITE_P(Steps, PortalHangs,
                         ::testing::Values(HungCase{"create_session", 1}, HungCase{"bind_shortcuts", 3}),
                         [](const testing::TestParamInfo<HungCase> &c) { return std::string(c.param.name); });

// Clicking stops while the portal is still making Ctrl+A's session: the
// key is given back as soon as it is made, and no answer reaches the
// window; started again meanwhile, the session coming is the key's.
struct StopCase {
  const char *name;
  bool startedAgain;
};

class PortalPendingGrab : public OnPrivateBus<::testing::TestWithParam<StopCase>> {};

TEST_P(PortalPendingGrab, AKeyGivenBackMeanwhileIsNeverLeftHeld) {
  Answer answer;
  answer.globalShortcutsVersion = 1;
  answer.binding = Binding::FromCreateSession; // the session holds the key from its making
  answer.shortcutRequestsAnswered = 1;         // the probe
  FakePortal portal{answer};
  kit::gtk::GtkPlatform platform(kit::portal::PortalDesktop::open());
  Recorder events;
  auto window = platform.createForm(pelorin::Form1Description(), events);
  ASSERT_TRUE(window->registerHotKey(0xC00C, kit::kModControl, kit::kKeyA));
  ASSERT_TRUE(pumpUntil([&] { return portal.heldShortcutRequests() == 1; }));
  window->unregisterHotKey(0xC00C); // clicking stops
  if (GetParam().startedAgain) {
    ASSERT_TRUE(window->registerHotKey(0xC00C, kit::kModControl, kit::kKeyA));
  }
  EXPECT_EQ(portal.releaseShortcutRequests(), 1);

  if (GetParam().startedAgain) {
    ASSERT_TRUE(pumpUntil([&] { return !events.settled.empty(); }));
    EXPECT_EQ(events.settled,
              (std::vector<std::pair<std::uint32_t, kit::HotKeyOutcome>>{{0xC00C, kit::HotKeyOutcome::Taken}}));
    EXPECT_EQ(portal.heldTriggers(), (Held{{"stop", "CTRL+a"}}));
    ASSERT_TRUE(portal.press("stop"));
    ASSERT_TRUE(pumpUntil([&] { return events.hotKeys.size() == 1; }));
    window->unregisterHotKey(0xC00C);
  }
  EXPECT_TRUE(pumpUntil([&] { return portal.heldTriggers().empty(); })) << "Ctrl+A left held after clicking stopped";
  for (const auto &s : portal.shortcutSessions()) EXPECT_TRUE(s.closed) << s.path;
  if (!GetParam().startedAgain) {
    EXPECT_TRUE(events.settled.empty()) << "an answer for a key given back";
  }
}

INSTANTIATE_TEST_SUITE_P(Stops, PortalPendingGrab,
                         ::testing::Values(StopCase{"stopped", false}, StopCase{"started_again", true}),
                         [](const testing::TestParamInfo<StopCase> &c) { return std::string(c.param.name); });

class PortalSilence : public OnPrivateBus<::testing::Test> {
protected:
  // The pointer is asked for on a thread the desktop never waits for: the
  // portal gone (its questions answered with an error), the test waits for
  // that thread to be done before the next suite changes the environment.
  static void awaitPointerProbe(std::unique_ptr<FakePortal> &portal, kit::portal::PortalDesktop &desktop) {
    portal.reset();
    EXPECT_TRUE(pumpUntil([&] { return !desktop.reach().pointerVisible; })) << "the pointer's probe never ended";
  }
};

// A portal that does not answer in time refused nothing: the key is told
// as failed, not as held elsewhere, and the question is withdrawn. Each
// step is given seconds: the answered ones come in far less even on a busy
// machine, the held one runs out.
TEST_F(PortalSilence, ATimeoutIsNoRefusal) {
  Answer answer;
  answer.globalShortcutsVersion = 1;
  answer.shortcutRequestsAnswered = 1;
  FakePortal portal{answer};
  kit::gtk::GtkPlatform platform(kit::portal::PortalDesktop::open(3000));
  Recorder events;
  auto window = platform.createForm(pelorin::Form1Description(), events);
  ASSERT_TRUE(window->registerHotKey(0xC00C, kit::kModControl, kit::kKeyA));
  ASSERT_TRUE(pumpUntil([&] { return !events.settled.empty(); }, 60));
  EXPECT_EQ(events.settled,
            (std::vector<std::pair<std::uint32_t, kit::HotKeyOutcome>>{{0xC00C, kit::HotKeyOutcome::Failed}}));
  EXPECT_TRUE(pumpUntil([&] { return portal.closedRequests().size() == 1; })) << "the request was left open";
}

// A portal that answers nothing at all, from the start: the desktop opens
// at once (the window can show), its keys taken as there until the portal
// says otherwise, and it closes at once.
TEST_F(PortalSilence, StartUpAsksNothingThatMustBeWaitedFor) {
  Answer answer;
  answer.globalShortcutsVersion = 1;
  answer.hung = true;
  auto portal = std::make_unique<FakePortal>(answer);
  auto start = std::chrono::steady_clock::now();
  auto desktop = kit::portal::PortalDesktop::open();
  EXPECT_LT(secondsSince(start), 2.0) << "opening waited for the portal";
  ASSERT_TRUE(desktop);
  EXPECT_TRUE(desktop->reach().globalKeys);
  kit::portal::PortalDesktop *asked = desktop.get();
  kit::gtk::GtkPlatform platform(std::move(desktop));
  Recorder events;
  auto window = platform.createForm(pelorin::Form1Description(), events);
  EXPECT_TRUE(window->registerHotKey(0xC00B, kit::kModNone, kit::kKeyReturn));
  start = std::chrono::steady_clock::now();
  window.reset();
  EXPECT_LT(secondsSince(start), 2.0) << "closing waited for the portal";
  awaitPointerProbe(portal, *asked);
}

// The real window on a portal that answers nothing: it shows (and can be
// closed) long before any question could time out.
TEST_F(PortalSilence, TheWindowShowsBeforeThePortalAnswers) {
  Answer answer;
  answer.globalShortcutsVersion = 1;
  answer.hung = true;
  auto portal = std::make_unique<FakePortal>(answer);
  struct Watch {
    pelorin::TForm1 *form = nullptr;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double shownAfter = -1;
  } watch;
  auto desktop = kit::portal::PortalDesktop::open();
  kit::portal::PortalDesktop *asked = desktop.get();
  kit::gtk::GtkPlatform platform(std::move(desktop));
  kit::Application app(platform);
  app.Initialize();
  watch.form = &app.CreateForm<pelorin::TForm1>();
  const guint poll = g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto *w = static_cast<Watch *>(data);
        GList *windows = gtk_window_list_toplevels();
        bool mapped = false;
        for (GList *l = windows; l; l = l->next) mapped = mapped || gtk_widget_get_mapped(GTK_WIDGET(l->data));
        g_list_free(windows);
        const bool late = secondsSince(w->start) > 15;
        if (!mapped && !late) return G_SOURCE_CONTINUE;
        if (mapped) w->shownAfter = secondsSince(w->start);
        w->form->Close();
        return G_SOURCE_REMOVE;
      },
      &watch);
  app.Run();
  if (watch.shownAfter < 0) g_source_remove(poll);
  ASSERT_GE(watch.shownAfter, 0.0) << "the window never showed";
  // Loose: each question the portal leaves unanswered takes 5 s or more.
  EXPECT_LT(watch.shownAfter, 4.0);
  awaitPointerProbe(portal, *asked);
}

} // namespace
