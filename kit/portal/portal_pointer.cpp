#include "kit/portal/portal_pointer.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kit/portal/cursor_streams.h"
#include "kit/portal/kwin_script.h"
#include "kit/portal/portal_request.h"
#include "kit/screen_layout.h"

namespace kit::portal {

namespace {

constexpr const char *kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char *kKWinName = "org.kde.KWin";
constexpr const char *kKWinScripting = "org.kde.kwin.Scripting";
constexpr const char *kKWinScript = "org.kde.kwin.Script";
constexpr const char *kSession = "org.freedesktop.portal.Session";

constexpr std::uint32_t kSourceMonitor = 1;
// The cursor as stream metadata: a bit of AvailableCursorModes, and the
// value of cursor_mode (1 hidden, 2 embedded in the image, 4 metadata).
constexpr std::uint32_t kCursorMetadata = 4;
constexpr std::uint32_t kPersistUntilRevoked = 2;

// Steps without a dialog answer at once; Start waits for the user.
constexpr int kStepTimeoutMs = 20'000;
constexpr int kConsentTimeoutMs = 300'000;
// A session the user closed ends its streams too; the close follows them
// within this (the same desktop process ends both).
constexpr int kClosedFollowsMs = 1000;

// One monitor may come without a position: it is at the origin.
std::vector<MonitorStream> readStreams(const PortalResponse &response) {
  std::vector<MonitorStream> streams;
  for (const PortalStream &s : response.streams()) {
    streams.push_back({s.node, {s.x, s.y, s.x + s.width, s.y + s.height}});
  }
  return streams;
}

std::uint32_t uintProperty(PortalBus &bus, const char *interface, const char *name) {
  Variant value = bus.property(interface, name);
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) return 0;
  return g_variant_get_uint32(value.get());
}

// Whether the ScreenCast portal gives the cursor as metadata. Where the
// portal does not run yet (the program's own questions are what starts it,
// as after a login), the question starts it, and the portal answers only
// once it has taken its name, after setting up its backends. It reads
// each backend's properties then, once: a backend whose ScreenCast was not
// up yet (GNOME's exports it only once mutter's screen cast is there) gives
// it no sources and no cursor modes. So an empty answer from a portal that
// was just started means "not yet": it is asked again after short pauses,
// within the time the bus gives a service to start. An answer that names
// its sources but not the metadata mode is a "no", as is an empty one from
// a portal that ran already (its answer does not change any more) and no
// answer in time.
bool offersCursorMetadata(PortalBus &bus) {
  const bool starting = !bus.portalPresent();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(starting ? kPortalStartMs : 5000);
  const auto left = [&until] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(ms.count(), 1));
  };
  for (int pauseMs = 100;; pauseMs = std::min(pauseMs * 2, 2000)) {
    Variant sources = bus.property(kScreenCast, "AvailableSourceTypes", left());
    Variant modes = sources ? bus.property(kScreenCast, "AvailableCursorModes", left()) : nullptr;
    // No portal, no ScreenCast, or no answer in time.
    if (!modes || !g_variant_is_of_type(modes.get(), G_VARIANT_TYPE_UINT32) ||
        !g_variant_is_of_type(sources.get(), G_VARIANT_TYPE_UINT32)) {
      return false;
    }
    if (g_variant_get_uint32(modes.get()) & kCursorMetadata) return true;
    if (!starting || g_variant_get_uint32(sources.get()) != 0 || left() <= pauseMs) return false;
    bus.rest(pauseMs);
  }
}

// The owner of `name` on the bus, or empty.
std::string nameOwner(PortalBus &bus, const char *name) {
  Variant reply = bus.invoke("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                             g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), 5000);
  if (!reply) return {};
  const gchar *owner = nullptr;
  g_variant_get(reply.get(), "(&s)", &owner);
  return owner ? owner : "";
}

} // namespace

// What the UI thread reads and the threads that follow the pointer write.
struct PortalPointer::Latest {
  std::mutex mutex;
  PortalPointer::State state = PortalPointer::State::Idle;
  bool known = false;
  Point pos;
  std::string restoreToken; // ScreenCast: the grant kept for the next session
  bool lost = false;        // a session ended on its own since the pointer was last seen
  bool reachedLive = false; // the present session went live

  static bool over(PortalPointer::State s) {
    return s == PortalPointer::State::Ended || s == PortalPointer::State::Refused || s == PortalPointer::State::Stopped;
  }
  // A new session (the first, or one set up again).
  void begin() {
    std::lock_guard lock(mutex);
    state = PortalPointer::State::Asking;
    known = false;
    reachedLive = false;
  }
  void set(PortalPointer::State s) {
    std::lock_guard lock(mutex);
    // An end is final for this session.
    if (over(state)) return;
    state = s;
    if (s == PortalPointer::State::Live) {
      lost = false;
      reachedLive = true;
    } else {
      known = false;
    }
  }
  // The session is over: unless the user ended it (or we did), it ended
  // on its own. True when it had gone live.
  bool finish(bool stopping) {
    std::lock_guard lock(mutex);
    const bool userEnded = state == PortalPointer::State::Refused || state == PortalPointer::State::Stopped;
    if (!over(state)) state = PortalPointer::State::Ended;
    known = false;
    if (!stopping && !userEnded) lost = true;
    return reachedLive;
  }
  bool userEnded() {
    std::lock_guard lock(mutex);
    return state == PortalPointer::State::Refused || state == PortalPointer::State::Stopped;
  }
  bool live() {
    std::lock_guard lock(mutex);
    return state == PortalPointer::State::Live;
  }
  void position(Point p) {
    std::lock_guard lock(mutex);
    if (state != PortalPointer::State::Live) return;
    pos = p;
    known = true;
  }
};

// One session of following the pointer, on a thread of its own.
class PortalPointer::Worker {
public:
  Worker(Way way, std::shared_ptr<Latest> latest) : way_(way), latest_(std::move(latest)) {
    latest_->set(State::Asking);
    thread_ = std::thread([this] { run(); });
  }
  ~Worker() {
    stop();
    thread_.join();
    g_object_unref(cancel_);
  }
  Worker(const Worker &) = delete;
  Worker &operator=(const Worker &) = delete;

  // Asks the thread to end the session; returns at once. Every call it
  // makes (a request waiting for the user's answer, any other) is cut, and
  // the session's end is sent without waiting: the thread ends at once
  // whatever the portal or KWin does.
  void stop() {
    stop_ = true;
    g_cancellable_cancel(cancel_);
    std::lock_guard lock(mutex_);
    if (context_) g_main_context_wakeup(context_);
    paused_.notify_all();
  }
  bool stopping() const { return stop_; }

private:
  // Sessions, one after the other, until stopped or ended by the user.
  void run() {
    std::chrono::milliseconds pause = kFirstRetry;
    while (!stop_) {
      latest_->begin();
      ended_ = false;
      closed_ = false;
      kwinGone_ = false;
      if (way_ == Way::ScreenCast) runScreenCast();
      if (way_ == Way::KWinScript) runKWinScript();
      release();
      const bool wasLive = latest_->finish(stop_);
      if (stop_ || latest_->userEnded()) break;
      // A session that went live starts the pauses afresh; one that failed
      // to start waits longer each time.
      if (wasLive) pause = kFirstRetry;
      std::unique_lock lock(mutex_);
      if (paused_.wait_for(lock, pause, [this] { return stop_.load(); })) break;
      pause = std::min(pause * 2, kLastRetry);
    }
  }
  void release() {
    std::lock_guard lock(mutex_);
    if (connection_) g_object_unref(connection_);
    if (context_) g_main_context_unref(context_);
    connection_ = nullptr;
    context_ = nullptr;
  }

  static constexpr std::chrono::milliseconds kFirstRetry{500};
  static constexpr std::chrono::milliseconds kLastRetry{10'000};

  // Publishes the bus for stop(), which then cuts its calls; false when
  // stopped already.
  bool attach(PortalBus &bus) {
    bus.stopWaitingOn(&stop_, cancel_);
    std::lock_guard lock(mutex_);
    connection_ = G_DBUS_CONNECTION(g_object_ref(bus.connection()));
    context_ = g_main_context_ref(bus.context());
    return !stop_;
  }

  // The portal closed the session: the desktop's own way of ending it (on
  // GNOME, "Stop sharing" in the top bar), not a failure.
  static void onSessionClosed(GVariant *, const char *, void *self) {
    auto *worker = static_cast<Worker *>(self);
    worker->closed_ = true;
    worker->ended_ = true;
  }

  void runScreenCast();
  void runKWinScript();
  static void onKWinCall(GDBusConnection *, const gchar *sender, const gchar *, const gchar *, const gchar *method,
                         GVariant *parameters, GDBusMethodInvocation *invocation, gpointer self);
  static void onKWinVanished(GDBusConnection *, const gchar *, gpointer self);
  static gboolean onScriptCheck(gpointer self);
  static void onScriptChecked(GObject *source, GAsyncResult *result, gpointer self);
  static constexpr unsigned kScriptCheckMs = 1000;
  std::string kwin_;   // KWin's unique name: the only one we take positions from
  std::string plugin_; // our script's name in KWin
  bool kwinGone_ = false;
  int openPipeWireRemote(PortalBus &bus, const std::string &session);

  Way way_;
  std::shared_ptr<Latest> latest_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  bool closed_ = false; // this thread only
  std::mutex mutex_;
  std::condition_variable paused_;
  GDBusConnection *connection_ = nullptr;
  GMainContext *context_ = nullptr;
  GCancellable *cancel_ = g_cancellable_new(); // cancelled by stop()
};

int PortalPointer::Worker::openPipeWireRemote(PortalBus &bus, const std::string &session) {
  GUnixFDList *fds = nullptr;
  Variant reply = bus.invoke(kPortalBusName, kPortalObjectPath, kScreenCast, "OpenPipeWireRemote",
                             g_variant_new("(o@a{sv})", session.c_str(), optionsDict({})), G_VARIANT_TYPE("(h)"),
                             kStepTimeoutMs, nullptr, &fds);
  int fd = -1;
  if (reply && fds) {
    gint32 index = -1;
    g_variant_get(reply.get(), "(h)", &index);
    fd = g_unix_fd_list_get(fds, index, nullptr);
  }
  if (fds) g_object_unref(fds);
  return fd;
}

void PortalPointer::Worker::runScreenCast() {
  auto bus = PortalBus::open();
  if (!bus || !attach(*bus)) return;
  const auto refused = [&](const PortalResponse &r) {
    // The user's (or the desktop's) no, as opposed to the portal failing.
    if (r.code == PortalResponse::kCancelled && !stop_) latest_->set(State::Refused);
  };

  const std::string token = bus->newToken();
  PortalResponse created =
      bus->request(kScreenCast, "CreateSession", {},
                   optionsDict({{"session_handle_token", g_variant_new_string(token.c_str())}}), kStepTimeoutMs);
  if (!created.granted() || stop_) return refused(created);
  std::string session = created.sessionHandle();
  if (session.empty()) session = bus->sessionPath(token);
  const unsigned closedWatch = bus->subscribe(kSession, "Closed", session.c_str(), &Worker::onSessionClosed, this);
  const auto closeSession = [&] {
    bus->unsubscribe(closedWatch);
    // Sent, not waited for: the portal may be hung.
    if (!closed_ && !bus->portalGone()) bus->send(session.c_str(), kSession, "Close");
  };

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kSourceMonitor));
  g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(kCursorMetadata));
  // Where the portal keeps a grant, the next session (after tracking was
  // stopped and started again) comes back without asking.
  if (uintProperty(*bus, kScreenCast, "version") >= 4) {
    g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
    std::lock_guard lock(latest_->mutex);
    // A token restores once: the next one, if any, comes with Start.
    if (!latest_->restoreToken.empty()) {
      g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(latest_->restoreToken.c_str()));
      latest_->restoreToken.clear();
    }
  }
  PortalResponse selected = bus->request(kScreenCast, "SelectSources", {g_variant_new_object_path(session.c_str())},
                                         g_variant_builder_end(&options), kStepTimeoutMs);
  if (!selected.granted() || stop_) {
    closeSession();
    return refused(selected);
  }
  PortalResponse started =
      bus->request(kScreenCast, "Start", {g_variant_new_object_path(session.c_str()), g_variant_new_string("")},
                   nullptr, kConsentTimeoutMs);
  const std::vector<MonitorStream> monitors = readStreams(started);
  if (!started.granted() || stop_ || ended_ || monitors.empty()) {
    closeSession();
    return refused(started);
  }
  if (Variant kept = started.lookup("restore_token", G_VARIANT_TYPE_STRING)) {
    std::lock_guard lock(latest_->mutex);
    latest_->restoreToken = g_variant_get_string(kept.get(), nullptr);
  }

  const int fd = openPipeWireRemote(*bus, session);
  std::unique_ptr<CursorStreams> streams;
  if (fd >= 0) {
    GMainContext *context = bus->context();
    latest_->set(State::Live);
    streams = CursorStreams::open(
        fd, monitors, [latest = latest_](Point p) { latest->position(p); },
        [this, context] {
          ended_ = true;
          g_main_context_wakeup(context);
        });
  }
  // Until we stop, the session closes, the stream ends or the portal goes.
  while (streams && !stop_ && !ended_ && !bus->portalGone()) g_main_context_iteration(bus->context(), TRUE);
  const bool streamed = streams != nullptr;
  streams.reset();
  // The user stopping the sharing ends the streams and closes the session,
  // in either order: a stream that ended waits a moment for the close.
  if (streamed && ended_ && !closed_ && !stop_ && !bus->portalGone()) bus->waitFor(closed_, kClosedFollowsMs);
  if (closed_ && !stop_ && !bus->portalGone()) latest_->set(State::Stopped);
  closeSession();
}

void PortalPointer::Worker::onKWinCall(GDBusConnection *, const gchar *sender, const gchar *, const gchar *,
                                       const gchar *method, GVariant *parameters, GDBusMethodInvocation *invocation,
                                       gpointer self) {
  auto *worker = static_cast<Worker *>(self);
  if (g_strcmp0(method, "Position") == 0 && worker->kwin_ == (sender ? sender : "")) {
    gint32 x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    worker->latest_->position({x, y});
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void PortalPointer::Worker::onKWinVanished(GDBusConnection *, const gchar *, gpointer self) {
  auto *worker = static_cast<Worker *>(self);
  worker->kwinGone_ = true;
  worker->ended_ = true;
}

gboolean PortalPointer::Worker::onScriptCheck(gpointer self) {
  auto *worker = static_cast<Worker *>(self);
  // Asked without waiting (KWin may be busy); the answer comes on this
  // thread's context, the stop cuts it.
  g_dbus_connection_call(worker->connection_, kKWinName, "/Scripting", kKWinScripting, "isScriptLoaded",
                         g_variant_new("(s)", worker->plugin_.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
                         2000, worker->cancel_, &Worker::onScriptChecked, worker);
  return G_SOURCE_CONTINUE;
}

void PortalPointer::Worker::onScriptChecked(GObject *source, GAsyncResult *result, gpointer self) {
  GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (!reply) return;
  gboolean loaded = TRUE;
  g_variant_get(reply, "(b)", &loaded);
  g_variant_unref(reply);
  if (!loaded) static_cast<Worker *>(self)->ended_ = true;
}

void PortalPointer::Worker::runKWinScript() {
  auto bus = PortalBus::open();
  if (!bus || !attach(*bus)) return;
  GDBusConnection *connection = bus->connection();
  g_main_context_push_thread_default(bus->context());
  kwin_ = nameOwner(*bus, kKWinName);

  static GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.karvesta.Pelorin.Pointer'><method name='Position'>"
      "<arg type='i' direction='in'/><arg type='i' direction='in'/></method></interface></node>",
      nullptr);
  static const GDBusInterfaceVTable vtable = {&Worker::onKWinCall, nullptr, nullptr, {}};
  const unsigned object = node ? g_dbus_connection_register_object(connection, kReportPath, node->interfaces[0],
                                                                   &vtable, this, nullptr, nullptr)
                               : 0;
  const unsigned watch = g_bus_watch_name_on_connection(connection, kKWinName, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                                        &Worker::onKWinVanished, this, nullptr);
  // A script of this name still loaded (an earlier session's, or one of a
  // gone process that had our pid) would keep ours from loading.
  // Sent without waiting: KWin takes one connection's calls in order, so a
  // load that follows finds the name free, and the way out waits for nothing.
  const auto unload = [&] {
    g_dbus_connection_call(connection, kKWinName, "/Scripting", kKWinScripting, "unloadScript",
                           g_variant_new("(s)", plugin_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
  };

  // KWin reads the script from a path: an anonymous file in memory, seen
  // through our /proc entry, so nothing is written to disk.
  plugin_ = "pelorin-pointer-" + std::to_string(getpid());
  const std::string &plugin = plugin_;
  bool loaded = false;
  if (!kwin_.empty()) unload();
  const int fd = memfd_create("pelorin-pointer", MFD_CLOEXEC);
  const std::string us = g_dbus_connection_get_unique_name(connection);
  const std::string text = KWinPointerScript(us, plugin);
  if (object && !kwin_.empty() && fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
    const std::string path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
    Variant reply = bus->invoke(kKWinName, "/Scripting", kKWinScripting, "loadScript",
                                g_variant_new("(ss)", path.c_str(), plugin.c_str()), G_VARIANT_TYPE("(i)"), 5000);
    gint32 id = -1;
    if (reply) g_variant_get(reply.get(), "(i)", &id);
    loaded = id >= 0;
    // The script's object: /Scripting/Script<id> in newer KWin, /<id> in 5.x.
    for (const std::string &scriptObject : {"/Scripting/Script" + std::to_string(id), "/" + std::to_string(id)}) {
      if (id < 0) break;
      if (bus->invoke(kKWinName, scriptObject.c_str(), kKWinScript, "run", nullptr, nullptr, 5000)) {
        latest_->set(State::Live);
        break;
      }
    }
  }
  if (fd >= 0) close(fd);

  // Nothing tells when the script is unloaded from outside: asked once a
  // second.
  GSource *check = g_timeout_source_new(kScriptCheckMs);
  g_source_set_callback(check, &Worker::onScriptCheck, this, nullptr);
  g_source_attach(check, bus->context());
  while (latest_->live() && !stop_ && !ended_) g_main_context_iteration(bus->context(), TRUE);
  g_source_destroy(check);
  g_source_unref(check);

  if (loaded && !kwinGone_) unload();
  g_bus_unwatch_name(watch);
  if (object) g_dbus_connection_unregister_object(connection, object);
  g_main_context_pop_thread_default(bus->context());
}

std::unique_ptr<PortalPointer> PortalPointer::open() {
  auto bus = PortalBus::open();
  if (!bus) return nullptr;
  // KWin offers cursor metadata in its portal but does not fill it in
  // (5.27): its own scripting tells the pointer.
  if (!nameOwner(*bus, kKWinName).empty()) {
    return std::unique_ptr<PortalPointer>(new PortalPointer(Way::KWinScript));
  }
  if (offersCursorMetadata(*bus)) return std::unique_ptr<PortalPointer>(new PortalPointer(Way::ScreenCast));
  return nullptr;
}

PortalPointer::PortalPointer(Way way) : way_(way), latest_(std::make_shared<Latest>()) {}

PortalPointer::~PortalPointer() = default;

bool PortalPointer::pointer(Point &pos) {
  if (!worker_ || worker_->stopping()) return false;
  std::lock_guard lock(latest_->mutex);
  if (!latest_->known) return false;
  pos = latest_->pos;
  return true;
}

void PortalPointer::watch(bool on) {
  if (!on) {
    if (worker_) worker_->stop();
    return;
  }
  if (worker_ && !worker_->stopping()) return;
  worker_.reset(); // the stopped one ends quickly: its requests were cut off
  {
    std::lock_guard lock(latest_->mutex);
    latest_->state = State::Idle;
    latest_->known = false;
    latest_->lost = false;
  }
  worker_ = std::make_unique<Worker>(way_, latest_);
}

PointerLoss PortalPointer::loss() const {
  if (!worker_ || worker_->stopping()) return PointerLoss::NotLost;
  std::lock_guard lock(latest_->mutex);
  if (latest_->state == State::Refused) return PointerLoss::Refused;
  if (latest_->state == State::Stopped) return PointerLoss::Stopped;
  return latest_->lost ? PointerLoss::Failed : PointerLoss::NotLost;
}

PortalPointer::State PortalPointer::state() const {
  if (!worker_ || worker_->stopping()) return State::Idle;
  std::lock_guard lock(latest_->mutex);
  return latest_->state;
}

} // namespace kit::portal
