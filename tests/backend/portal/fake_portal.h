#pragma once
// A desktop portal of the test's own on the (private) session bus, served
// by a thread of its own: RemoteDesktop, ScreenCast (alone or in a remote
// desktop session; no PipeWire behind it), and GlobalShortcuts and the
// host Registry when asked for. Each interface says the version it
// is given; what a newer version offers (restore tokens, BindShortcuts) is
// answered only there, as the documented interfaces describe. Everything
// the program sends is kept for the test to read, and every call in the
// order each connection made it.

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kit/portal/portal_request.h"

namespace fake_portal {

struct StreamSpec {
  std::uint32_t node;
  bool positioned;
  int x, y, w, h;
};

// How the desktop binds global shortcuts.
enum class Binding {
  FromCreateSession, // KDE Plasma 5.27: the shortcuts passed in CreateSession; BindShortcuts opens its settings
  BindShortcuts,     // GNOME 48 and the documented way: BindShortcuts after CreateSession
};

// What the fake portal offers and answers.
struct Answer {
  std::uint32_t code = 0;
  std::uint32_t devices = 2; // the pointer
  std::vector<StreamSpec> streams{{7, true, 0, 0, 100, 100}, {9, true, 100, 0, 50, 50}};
  bool silent = false; // Start is never answered: the user has not decided yet
  std::uint32_t remoteDesktopVersion = 1;
  std::uint32_t screenCastVersion = 4; // Debian 12's portal
  std::uint32_t cursorModes = 0;       // ScreenCast's AvailableCursorModes (4: metadata)
  std::uint32_t sourceTypes = 1;       // ScreenCast's AvailableSourceTypes (1: monitors)
  // The first reads of AvailableSourceTypes and of AvailableCursorModes
  // answer 0, as a portal does that read its ScreenCast backend before the
  // backend was up.
  int emptyScreenCastReads = 0;
  // The user lets the portal remember the grant (where it can).
  bool remember = true;
  // 0: no GlobalShortcuts interface.
  std::uint32_t globalShortcutsVersion = 0;
  // org.freedesktop.host.portal.Registry (xdg-desktop-portal 1.19.4 and
  // later): Register names the program of a connection, refused once the
  // portal has looked that connection up (at its first method call) as
  // xdg-desktop-portal does. Without it (1.16) the interface is not there.
  bool registry = false;
  // Every Register is refused, as for an id without a desktop file.
  bool registryRefuses = false;
  Binding binding = Binding::BindShortcuts;
  std::uint32_t bindCode = 0; // BindShortcuts' answer (1: the user dismissed the dialog)
  // A binding made is answered 2 all the same, its shortcuts listed: GNOME
  // 48's backend leaves that answer unset.
  bool boundSaysTwo = false;

  // A portal that does not answer.
  // It owns its name but answers no call and no property read at all.
  bool hung = false;
  // GlobalShortcuts requests after the first this many are held: the call
  // returns the Request's path, but the request is neither done nor
  // answered until releaseShortcutRequests() (-1: none is held).
  int shortcutRequestsAnswered = -1;
  // Faults of the clicks' portal.
  // The first RemoteDesktop calls fail with "No such interface" (a backend
  // that crashed and is being started again by the bus).
  int unknownInterfaceCalls = 0;
  // Start's first answers, in turn, before `code` (e.g. 2: it failed).
  std::vector<std::uint32_t> startCodes{};
  // RemoteDesktop CreateSession's answer (KDE's portal answers 2 where KWin
  // gives it no screen cast).
  std::uint32_t createCode = 0;
  // KDE's portal backend (org.freedesktop.impl.portal.desktop.kde) is on
  // the bus too.
  bool kdeBackend = false;
  // At the first Start the service leaves the bus without answering, and
  // comes back on it at once.
  bool restartAtStart = false;
  // Start ends with the error of a portal that gave up waiting for its
  // dialog's answer (no reply in the time it allows).
  bool startTimesOut = false;
  // NotifyPointerButton is taken (kept in sent()) and never answered.
  bool hangButtons = false;
  // OpenPipeWireRemote is never answered.
  bool hangPipeWire = false;
  // GNOME's backend (org.freedesktop.impl.portal.desktop.gnome) is on the
  // bus too.
  bool gnomeBackend = false;
  // At OpenPipeWireRemote the screen cast session is closed before the
  // answer: the user stopped the sharing, or, with backendEndsAtPipeWire,
  // the backend ended (its name left the bus first) and the portal closed
  // what it had made through it.
  bool closeCastAtPipeWire = false;
  bool backendEndsAtPipeWire = false;
};

struct Sent {
  std::string what; // "move" or "button"
  std::uint32_t node = 0;
  double x = 0, y = 0;
  std::int32_t button = 0;
  std::uint32_t state = 0;
  std::int64_t atNs = 0;
};

// One RemoteDesktop session (or ScreenCast session of its own), as the
// program asked for it.
struct RemoteSession {
  std::string path;
  bool cast = false; // a ScreenCast session

  std::optional<std::uint32_t> persistMode;    // SelectDevices' (a cast's SelectSources') persist_mode
  std::optional<std::string> restoreToken;     // SelectDevices' (a cast's SelectSources') restore_token
  std::optional<std::uint32_t> sourcesPersist; // a remote desktop's SelectSources' persist_mode
  bool started = false;
  bool consent = false;   // Start asked the user (no valid token restored the grant)
  std::string tokenGiven; // Start's restore_token, empty for none
};

struct Shortcut {
  std::string id, description, trigger;
};

// One GlobalShortcuts session.
struct ShortcutSession {
  std::string path;
  std::string client;
  std::vector<Shortcut> offered; // in CreateSession's options
  std::vector<Shortcut> bound;   // what the desktop holds for it
  int bindCalls = 0;
  bool closed = false;
};

inline std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class FakePortal {
public:
  explicit FakePortal(Answer answer) : answer_(std::move(answer)) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return owned_; });
  }
  ~FakePortal() {
    unfreeze();
    g_main_loop_quit(loop_);
    thread_.join();
  }
  FakePortal(const FakePortal &) = delete;
  FakePortal &operator=(const FakePortal &) = delete;

  std::vector<Sent> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  bool startAsked() {
    std::lock_guard lock(mutex_);
    return startAsked_;
  }
  int created() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(remote_.size());
  }
  std::vector<RemoteSession> remoteSessions() {
    std::lock_guard lock(mutex_);
    return remote_;
  }
  std::vector<ShortcutSession> shortcutSessions() {
    std::lock_guard lock(mutex_);
    std::vector<ShortcutSession> all;
    for (const auto &[path, s] : shortcuts_) all.push_back(s);
    return all;
  }
  // The triggers the desktop holds for live sessions, by shortcut id.
  std::map<std::string, std::string> heldTriggers() {
    std::lock_guard lock(mutex_);
    std::map<std::string, std::string> held;
    for (const auto &[path, s] : shortcuts_) {
      if (s.closed) continue;
      for (const Shortcut &k : s.bound) held[k.id] = k.trigger;
    }
    return held;
  }

  // The grants the portal kept are withdrawn: every token given so far
  // restores nothing.
  void forgetGrants() {
    std::lock_guard lock(mutex_);
    validTokens_.clear();
  }
  // Whether the user lets the portal remember the grants asked from now on.
  void setRemember(bool remember) {
    std::lock_guard lock(mutex_);
    answer_.remember = remember;
  }
  // Start's next answers, in turn, before `code` (as Answer::startCodes).
  void setStartCodes(std::vector<std::uint32_t> codes) {
    std::lock_guard lock(mutex_);
    answer_.startCodes = std::move(codes);
  }
  // The desktop ends the RemoteDesktop session.
  void closeSession() {
    invoke([this] {
      g_dbus_connection_emit_signal(connection_, client_.c_str(), session_.c_str(), "org.freedesktop.portal.Session",
                                    "Closed", g_variant_new("(a{sv})", nullptr), nullptr);
    });
  }
  // The portal closes every live GlobalShortcuts session; with
  // `backendEnds`, because GNOME's backend ended first (its name leaves
  // the bus, then is taken again as the bus starts it anew).
  void closeShortcutSessions(bool backendEnds) {
    invoke([this, backendEnds] {
      if (backendEnds) endBackend();
      std::vector<std::pair<std::string, std::string>> live;
      {
        std::lock_guard lock(mutex_);
        for (auto &[path, s] : shortcuts_) {
          if (s.closed) continue;
          s.closed = true;
          live.emplace_back(s.client, path);
        }
      }
      for (const auto &[client, path] : live) emitClosed(client, path);
      if (backendEnds) takeBackendName();
    });
  }
  // GNOME's backend ends and is started again, the portal keeping the
  // sessions made through it (GNOME 48's does): the keys they held are
  // let go (the shell's grabs were the backend's).
  void endBackendKeepingSessions() {
    invoke([this] {
      endBackend();
      {
        std::lock_guard lock(mutex_);
        for (auto &[path, s] : shortcuts_) s.bound.clear();
      }
      takeBackendName();
    });
  }
  // The portal leaves the bus.
  void vanish() {
    invoke([this] {
      g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    });
  }
  // The user presses, then releases, the key bound to `id`: Activated and
  // Deactivated for every live session that holds it. False when none does.
  bool press(const std::string &id) {
    bool any = false;
    invoke([&] {
      std::vector<std::pair<std::string, std::string>> targets;
      {
        std::lock_guard lock(mutex_);
        for (const auto &[path, s] : shortcuts_) {
          if (s.closed) continue;
          for (const Shortcut &k : s.bound) {
            if (k.id == id) targets.emplace_back(s.client, path);
          }
        }
      }
      const auto ms = static_cast<guint64>(nowNs() / 1'000'000);
      for (const auto &[client, path] : targets) {
        for (const char *signal : {"Activated", "Deactivated"}) {
          g_dbus_connection_emit_signal(
              connection_, client.c_str(), kit::portal::kPortalObjectPath, "org.freedesktop.portal.GlobalShortcuts",
              signal, g_variant_new("(ost@a{sv})", path.c_str(), id.c_str(), ms, g_variant_new("a{sv}", nullptr)),
              nullptr);
        }
      }
      g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
      any = !targets.empty();
    });
    return any;
  }

  // A portal that does not answer.
  // The held GlobalShortcuts requests are done and answered now, in order
  // (even those the program closed meanwhile: the worst a portal may do);
  // how many there were.
  int releaseShortcutRequests() {
    int released = 0;
    invoke([&] {
      std::vector<Held> held;
      {
        std::lock_guard lock(mutex_);
        held.swap(held_);
        answer_.shortcutRequestsAnswered = -1;
      }
      for (Held &h : held) {
        // Answered: the Request object goes.
        if (auto it = requestObjects_.find(h.path); it != requestObjects_.end()) {
          g_dbus_connection_unregister_object(connection_, it->second);
          requestObjects_.erase(it);
        }
        call(h.sender, h.interface, h.method, h.parameters, nullptr);
        g_variant_unref(h.parameters);
        ++released;
      }
      g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    });
    return released;
  }
  // GlobalShortcuts requests made and not answered yet.
  int heldShortcutRequests() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(held_.size());
  }
  // Fault injection and what the clicks' portal saw (see Answer's faults).
  // The user grants the Start left unanswered (silent): Response 0.
  void grantPending() {
    invoke([this] {
      std::string sender, path, session;
      {
        std::lock_guard lock(mutex_);
        sender = pending_.sender;
        path = pending_.path;
        session = pending_.session;
      }
      if (path.empty()) return;
      GVariantBuilder results;
      g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
      startRemote(session, results);
      respond(sender, path, 0, g_variant_builder_end(&results));
      g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    });
  }
  // The Requests the program withdrew (Request.Close).
  std::vector<std::string> closedRequests() {
    std::lock_guard lock(mutex_);
    return closedRequests_;
  }
  std::string pendingRequest() {
    std::lock_guard lock(mutex_);
    return pending_.path;
  }
  // Start's parent_window, for each Start in turn.
  std::vector<std::string> parents() {
    std::lock_guard lock(mutex_);
    return parents_;
  }
  // Calls that came to the clicks' portal, failed or not.
  int remoteCalls() {
    std::lock_guard lock(mutex_);
    return remoteCalls_;
  }
  // The portal hangs: it answers nothing more, until destroyed.
  void freeze() {
    g_main_context_invoke(
        context_,
        [](gpointer self) -> gboolean {
          auto *portal = static_cast<FakePortal *>(self);
          std::unique_lock lock(portal->mutex_);
          portal->frozen_ = true;
          portal->ready_.wait(lock, [portal] { return !portal->frozen_; });
          return G_SOURCE_REMOVE;
        },
        this);
  }
  bool restarted() {
    std::lock_guard lock(mutex_);
    return restarted_;
  }
  // Every call each connection made, in order, by its unique name:
  // "Register <app id>", "<interface>.<method>" (a Request's and a
  // Session's Close too), "get <interface>.<property>".
  std::map<std::string, std::vector<std::string>> callsBySender() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The app id the portal took for each connection it knows: the one it
  // registered, or "" for one looked up before any registration.
  std::map<std::string, std::string> appIds() {
    std::lock_guard lock(mutex_);
    return appIds_;
  }
  // How often a connection read `interface`.`property`.
  int reads(const std::string &interface, const std::string &property) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto &[sender, calls] : calls_)
      n += static_cast<int>(std::count(calls.begin(), calls.end(), "get " + interface + "." + property));
    return n;
  }

private:
  void unfreeze() {
    {
      std::lock_guard lock(mutex_);
      frozen_ = false;
    }
    ready_.notify_all();
  }
  bool failAsUnknown() {
    std::lock_guard lock(mutex_);
    ++remoteCalls_;
    if (answer_.unknownInterfaceCalls <= 0) return false;
    --answer_.unknownInterfaceCalls;
    return true;
  }
  std::uint32_t nextStartCode() {
    std::lock_guard lock(mutex_);
    if (answer_.startCodes.empty()) return answer_.code;
    const std::uint32_t code = answer_.startCodes.front();
    answer_.startCodes.erase(answer_.startCodes.begin());
    return code;
  }
  bool restartNow() {
    std::lock_guard lock(mutex_);
    if (!answer_.restartAtStart || restarted_) return false;
    restarted_ = true;
    return true;
  }
  void holdStart(const std::string &sender, const std::string &path, const std::string &session) {
    static const GDBusInterfaceVTable vtable = {&FakePortal::onCall, &FakePortal::onGetProperty, nullptr, {}};
    g_dbus_connection_register_object(connection_, path.c_str(), requestInfo_->interfaces[0], &vtable, this, nullptr,
                                      nullptr);
    std::lock_guard lock(mutex_);
    pending_ = {sender, path, session};
  }
  void requestClosed(const std::string &path) {
    std::lock_guard lock(mutex_);
    closedRequests_.push_back(path);
  }
  // The service leaves the bus, and comes back on it under a new name
  // owner, as the bus starts it again.
  void restart() {
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    connect();
  }

  struct Held {
    std::string sender, interface, method;
    GVariant *parameters;
    std::string path;
  };
  // Whether this GlobalShortcuts request is held (made, not answered).
  bool hold(const std::string &sender, const std::string &interface, const std::string &method, GVariant *parameters,
            GDBusMethodInvocation *invocation) {
    if (!invocation || interface != "org.freedesktop.portal.GlobalShortcuts") return false;
    {
      std::lock_guard lock(mutex_);
      if (answer_.shortcutRequestsAnswered < 0 || shortcutRequests_++ < answer_.shortcutRequestsAnswered) return false;
    }
    GVariant *options = g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
    const std::string path = requestPath(sender, options);
    g_variant_unref(options);
    static const GDBusInterfaceVTable vtable = {&FakePortal::onCall, nullptr, nullptr, {}};
    requestObjects_[path] = g_dbus_connection_register_object(connection_, path.c_str(), requestInfo_->interfaces[0],
                                                              &vtable, this, nullptr, nullptr);
    {
      std::lock_guard lock(mutex_);
      held_.push_back(Held{sender, interface, method, g_variant_ref(parameters), path});
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    return true;
  }
  static void onHungCall(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *,
                         GDBusMethodInvocation *invocation, gpointer self) {
    auto *portal = static_cast<FakePortal *>(self);
    std::lock_guard lock(portal->mutex_);
    portal->unanswered_.push_back(invocation); // the handler owns the call: it is never returned
  }
  std::vector<Held> held_;
  int shortcutRequests_ = 0;
  std::vector<GDBusMethodInvocation *> unanswered_;
  std::map<std::string, unsigned> requestObjects_; // portal thread only

  template <typename F> void invoke(F f) {
    struct Call {
      explicit Call(F fn) : f(std::move(fn)) {}
      F f;
      std::mutex m;
      std::condition_variable cv;
      bool done = false;
    } call(std::move(f));
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
          auto *c = static_cast<Call *>(data);
          c->f();
          std::lock_guard lock(c->m);
          c->done = true;
          c->cv.notify_all();
          return G_SOURCE_REMOVE;
        },
        &call);
    std::unique_lock lock(call.m);
    call.cv.wait(lock, [&] { return call.done; });
  }

  static std::string senderPart(const std::string &sender) {
    std::string s;
    for (const char *c = sender.c_str() + 1; *c; ++c) s += *c == '.' ? '_' : *c;
    return s;
  }

  void respond(const std::string &sender, const std::string &path, std::uint32_t code, GVariant *results) {
    g_dbus_connection_emit_signal(connection_, sender.c_str(), path.c_str(), "org.freedesktop.portal.Request",
                                  "Response", g_variant_new("(u@a{sv})", code, results), nullptr);
  }

  static std::string requestPath(const std::string &sender, GVariant *options) {
    const gchar *token = "t";
    g_variant_lookup(options, "handle_token", "&s", &token);
    return std::string("/org/freedesktop/portal/desktop/request/") + senderPart(sender) + "/" + token;
  }

  static std::vector<Shortcut> readShortcuts(GVariant *list) {
    std::vector<Shortcut> shortcuts;
    if (!list || !g_variant_is_of_type(list, G_VARIANT_TYPE("a(sa{sv})"))) return shortcuts;
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    const gchar *id = nullptr;
    GVariant *props = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
      Shortcut k{id, {}, {}};
      const gchar *text = nullptr;
      if (g_variant_lookup(props, "description", "&s", &text)) k.description = text;
      if (g_variant_lookup(props, "preferred_trigger", "&s", &text)) k.trigger = text;
      shortcuts.push_back(std::move(k));
      g_variant_unref(props);
    }
    return shortcuts;
  }

  static GVariant *shortcutList(const std::vector<Shortcut> &shortcuts) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    for (const Shortcut &k : shortcuts) {
      GVariantBuilder props;
      g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(k.description.c_str()));
      g_variant_builder_add(&props, "{sv}", "trigger_description", g_variant_new_string(k.trigger.c_str()));
      g_variant_builder_add(&list, "(s@a{sv})", k.id.c_str(), g_variant_builder_end(&props));
    }
    return g_variant_builder_end(&list);
  }

  static void onCall(GDBusConnection *, const gchar *sender, const gchar *path, const gchar *interface,
                     const gchar *method, GVariant *parameters, GDBusMethodInvocation *invocation, gpointer self) {
    auto *portal = static_cast<FakePortal *>(self);
    if (g_strcmp0(interface, kRegistry) == 0) {
      portal->registerApp(sender, parameters, invocation);
      return;
    }
    portal->record(sender, std::string(interface) + "." + method, true);
    if (g_strcmp0(interface, "org.freedesktop.portal.Request") == 0) {
      portal->requestClosed(path);
      if (auto it = portal->requestObjects_.find(path); it != portal->requestObjects_.end()) {
        g_dbus_connection_unregister_object(portal->connection_, it->second);
        portal->requestObjects_.erase(it);
      }
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    if (g_strcmp0(interface, "org.freedesktop.portal.Session") == 0) {
      portal->closeFromClient(path);
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    portal->call(sender, interface, method, parameters, invocation);
  }

  static constexpr const char *kRegistry = "org.freedesktop.host.portal.Registry";

  // A call as the portal sees it: a method call looks the caller up (its
  // app id is fixed from then on); a property read does not.
  void record(const std::string &sender, std::string call, bool lookUp) {
    std::lock_guard lock(mutex_);
    calls_[sender].push_back(std::move(call));
    if (lookUp) appIds_.try_emplace(sender, "");
  }
  void registerApp(const std::string &sender, GVariant *parameters, GDBusMethodInvocation *invocation) {
    const gchar *id = "";
    g_variant_get_child(parameters, 0, "&s", &id);
    std::string refusal;
    {
      std::lock_guard lock(mutex_);
      calls_[sender].push_back(std::string("Register ") + id);
      if (appIds_.count(sender)) {
        refusal = "Could not register app ID: Connection already associated with an application ID";
      } else if (answer_.registryRefuses) {
        refusal = std::string("Could not register app ID: App info not found for '") + id + "'";
      } else {
        appIds_[sender] = id;
      }
    }
    if (refusal.empty()) {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.Failed", refusal.c_str());
    }
  }

  void emitClosed(const std::string &client, const std::string &path) {
    g_dbus_connection_emit_signal(connection_, client.c_str(), path.c_str(), "org.freedesktop.portal.Session", "Closed",
                                  g_variant_new("(a{sv})", nullptr), nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }
  // GNOME's backend leaves the bus: done once the bus has told everyone.
  void endBackend() { nameCall("ReleaseName", g_variant_new("(s)", kGnomeBackend)); }
  void takeBackendName() { nameCall("RequestName", g_variant_new("(su)", kGnomeBackend, 4u)); }
  void nameCall(const char *method, GVariant *parameters) {
    GVariant *reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
  static constexpr const char *kGnomeBackend = "org.freedesktop.impl.portal.desktop.gnome";

  void closeFromClient(const std::string &path) {
    std::lock_guard lock(mutex_);
    if (auto it = shortcuts_.find(path); it != shortcuts_.end()) it->second.closed = true;
  }

  // The session object the portal makes for CreateSession, closed by its
  // client through org.freedesktop.portal.Session.Close.
  void addSessionObject(const std::string &path) {
    static const GDBusInterfaceVTable vtable = {&FakePortal::onCall, &FakePortal::onGetProperty, nullptr, {}};
    g_dbus_connection_register_object(connection_, path.c_str(), sessionInfo_->interfaces[0], &vtable, this, nullptr,
                                      nullptr);
  }

  void call(const std::string &sender, const std::string &interface, const std::string &method, GVariant *parameters,
            GDBusMethodInvocation *invocation) {
    if (hold(sender, interface, method, parameters, invocation)) return;
    if (interface != "org.freedesktop.portal.GlobalShortcuts") client_ = sender;
    if (interface == "org.freedesktop.portal.RemoteDesktop" && failAsUnknown()) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE,
                                            "No such interface “%s” on object at path %s", interface.c_str(),
                                            kit::portal::kPortalObjectPath);
      return;
    }
    if (method == "NotifyPointerMotionAbsolute" || method == "NotifyPointerButton") {
      Sent s;
      if (method == "NotifyPointerMotionAbsolute") {
        s.what = "move";
        g_variant_get(parameters, "(&o@a{sv}udd)", nullptr, nullptr, &s.node, &s.x, &s.y);
      } else {
        s.what = "button";
        g_variant_get(parameters, "(&o@a{sv}iu)", nullptr, nullptr, &s.button, &s.state);
      }
      s.atNs = nowNs();
      {
        std::lock_guard lock(mutex_);
        sent_.push_back(s);
        if (s.what == "button" && answer_.hangButtons) {
          if (invocation) unanswered_.push_back(invocation); // never returned
          return;
        }
      }
      if (invocation) g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    GVariant *options = g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
    const std::string path = requestPath(sender, options);
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
    std::uint32_t code = 0;
    const gchar *sessionArg = nullptr;
    if (method != "CreateSession") g_variant_get_child(parameters, 0, "&o", &sessionArg);
    const std::string session = sessionArg ? sessionArg : "";
    if (method == "OpenPipeWireRemote") {
      g_variant_builder_clear(&results);
      g_variant_unref(options);
      if (answer_.hangPipeWire) {
        std::lock_guard lock(mutex_);
        unanswered_.push_back(invocation); // never returned
        return;
      }
      if (answer_.closeCastAtPipeWire) {
        if (answer_.backendEndsAtPipeWire) endBackend();
        emitClosed(sender, session);
        if (answer_.backendEndsAtPipeWire) takeBackendName();
      }
      // No PipeWire here: the session cannot be watched.
      g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "no PipeWire");
      return;
    }
    if (method == "CreateSession") {
      const gchar *token = "s";
      g_variant_lookup(options, "session_handle_token", "&s", &token);
      const std::string made =
          std::string("/org/freedesktop/portal/desktop/session/") + senderPart(sender) + "/" + token;
      g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(made.c_str()));
      addSessionObject(made);
      std::lock_guard lock(mutex_);
      if (interface == "org.freedesktop.portal.GlobalShortcuts") {
        ShortcutSession s{made, sender, {}, {}, 0, false};
        GVariant *offered = g_variant_lookup_value(options, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
        s.offered = readShortcuts(offered);
        if (offered) g_variant_unref(offered);
        if (answer_.binding == Binding::FromCreateSession) s.bound = s.offered;
        shortcuts_[made] = std::move(s);
      } else {
        if (interface == "org.freedesktop.portal.RemoteDesktop") code = answer_.createCode;
        session_ = made;
        remote_.push_back(
            RemoteSession{made, interface == "org.freedesktop.portal.ScreenCast", {}, {}, {}, false, false, {}});
      }
    } else if (method == "SelectDevices" || method == "SelectSources") {
      std::lock_guard lock(mutex_);
      if (RemoteSession *s = remoteSession(session)) {
        guint32 mode = 0;
        const gchar *token = nullptr;
        if (method == "SelectDevices" || s->cast) {
          if (g_variant_lookup(options, "persist_mode", "u", &mode)) s->persistMode = mode;
          if (g_variant_lookup(options, "restore_token", "&s", &token)) s->restoreToken = token;
        } else if (g_variant_lookup(options, "persist_mode", "u", &mode)) {
          s->sourcesPersist = mode;
        }
      }
    } else if (method == "Start") {
      {
        std::lock_guard lock(mutex_);
        startAsked_ = true;
      }
      {
        std::lock_guard lock(mutex_);
        const gchar *parent = "";
        g_variant_get_child(parameters, 1, "&s", &parent);
        parents_.push_back(parent);
      }
      if (answer_.silent || restartNow()) {
        if (answer_.silent) holdStart(sender, path, session);
        g_variant_builder_clear(&results);
        g_variant_unref(options);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
        if (!answer_.silent) restart();
        return;
      }
      if (answer_.startTimesOut) {
        g_variant_builder_clear(&results);
        g_variant_unref(options);
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NoReply",
                                                   "The dialog was not answered in time");
        return;
      }
      code = nextStartCode();
      startRemote(session, results, code == 0);
    } else if (method == "ListShortcuts") {
      std::lock_guard lock(mutex_);
      auto it = shortcuts_.find(session);
      g_variant_builder_add(&results, "{sv}", "shortcuts",
                            shortcutList(it != shortcuts_.end() ? it->second.bound : std::vector<Shortcut>{}));
    } else if (method == "BindShortcuts") {
      std::lock_guard lock(mutex_);
      auto it = shortcuts_.find(session);
      code = answer_.bindCode;
      if (it != shortcuts_.end()) {
        ++it->second.bindCalls;
        // KDE 5.27 opens its settings instead of binding anything.
        if (answer_.binding == Binding::BindShortcuts && code == 0) {
          GVariant *list = g_variant_get_child_value(parameters, 1);
          it->second.bound = readShortcuts(list);
          g_variant_unref(list);
        }
        if (code == 0) g_variant_builder_add(&results, "{sv}", "shortcuts", shortcutList(it->second.bound));
        if (code == 0 && answer_.boundSaysTwo) code = 2;
      } else {
        code = 2;
      }
    }
    g_variant_unref(options);
    if (invocation) g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    respond(sender, path, code, g_variant_builder_end(&results));
  }

  RemoteSession *remoteSession(const std::string &path) {
    for (RemoteSession &s : remote_) {
      if (s.path == path) return &s;
    }
    return nullptr;
  }

  // Start's results. A restore token restores the grant only where the
  // version has tokens and the portal still knows it (each is good once,
  // used up by a Start that grants nothing too); otherwise the user is
  // asked. A new token comes back where the program asked for the grant to
  // persist and the user let it. A Start that grants nothing has no results.
  void startRemote(const std::string &session, GVariantBuilder &results, bool grants = true) {
    std::lock_guard lock(mutex_);
    RemoteSession *s = remoteSession(session);
    const bool tokens = s && s->cast ? answer_.screenCastVersion >= 4 : answer_.remoteDesktopVersion >= 2;
    bool restored = false;
    if (s && tokens && s->restoreToken) {
      for (auto it = validTokens_.begin(); it != validTokens_.end(); ++it) {
        if (*it == *s->restoreToken) {
          validTokens_.erase(it);
          restored = true;
          break;
        }
      }
    }
    if (s) {
      s->started = true;
      s->consent = !restored;
    }
    if (!grants) return;
    if (s && tokens && s->persistMode.value_or(0) != 0 && (restored || answer_.remember)) {
      s->tokenGiven = "grant-" + std::to_string(++tokensMade_);
      validTokens_.push_back(s->tokenGiven);
      g_variant_builder_add(&results, "{sv}", "restore_token", g_variant_new_string(s->tokenGiven.c_str()));
      g_variant_builder_add(&results, "{sv}", "persist_mode", g_variant_new_uint32(*s->persistMode));
    }
    g_variant_builder_add(&results, "{sv}", "devices", g_variant_new_uint32(answer_.devices));
    GVariantBuilder streams;
    g_variant_builder_init(&streams, G_VARIANT_TYPE("a(ua{sv})"));
    for (const StreamSpec &st : answer_.streams) {
      GVariantBuilder props;
      g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
      if (st.positioned) g_variant_builder_add(&props, "{sv}", "position", g_variant_new("(ii)", st.x, st.y));
      g_variant_builder_add(&props, "{sv}", "size", g_variant_new("(ii)", st.w, st.h));
      g_variant_builder_add(&streams, "(u@a{sv})", st.node, g_variant_builder_end(&props));
    }
    g_variant_builder_add(&results, "{sv}", "streams", g_variant_builder_end(&streams));
  }

  static GVariant *onGetProperty(GDBusConnection *, const gchar *sender, const gchar *, const gchar *interface,
                                 const gchar *property, GError **, gpointer self) {
    auto *portal = static_cast<FakePortal *>(self);
    portal->record(sender, std::string("get ") + interface + "." + property, false);
    const Answer &a = portal->answer_;
    const bool cursorModes = g_strcmp0(property, "AvailableCursorModes") == 0;
    if (cursorModes || g_strcmp0(property, "AvailableSourceTypes") == 0) {
      const bool empty = portal->reads(interface, property) <= a.emptyScreenCastReads;
      return g_variant_new_uint32(empty ? 0 : cursorModes ? a.cursorModes : a.sourceTypes);
    }
    if (g_strcmp0(property, "version") != 0) return g_variant_new_uint32(0);
    if (g_strcmp0(interface, "org.freedesktop.portal.RemoteDesktop") == 0) {
      return g_variant_new_uint32(a.remoteDesktopVersion);
    }
    if (g_strcmp0(interface, "org.freedesktop.portal.ScreenCast") == 0)
      return g_variant_new_uint32(a.screenCastVersion);
    if (g_strcmp0(interface, "org.freedesktop.portal.GlobalShortcuts") == 0) {
      return g_variant_new_uint32(a.globalShortcutsVersion);
    }
    return g_variant_new_uint32(1);
  }

  void run() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    sessionInfo_ = g_dbus_node_info_new_for_xml(kSessionIntrospection, nullptr);
    requestInfo_ = g_dbus_node_info_new_for_xml(kRequestIntrospection, nullptr);
    connect();
    {
      std::lock_guard lock(mutex_);
      owned_ = true;
    }
    ready_.notify_all();
    g_main_loop_run(loop_);
    for (GDBusMethodInvocation *call : unanswered_) g_object_unref(call);
    for (Held &h : held_) g_variant_unref(h.parameters);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_dbus_node_info_unref(info_);
    g_dbus_node_info_unref(sessionInfo_);
    g_dbus_node_info_unref(requestInfo_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // A connection to the bus that serves the portal and owns its name.
  void connect() {
    GDBusNodeInfo *info = info_;
    gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    // A hung portal takes every call, property reads included, and answers none.
    static const GDBusInterfaceVTable hungVtable = {&FakePortal::onHungCall, nullptr, nullptr, {}};
    static const GDBusInterfaceVTable vtable = {&FakePortal::onCall, &FakePortal::onGetProperty, nullptr, {}};
    for (GDBusInterfaceInfo **i = info->interfaces; *i; ++i) {
      if (answer_.globalShortcutsVersion == 0 && g_strcmp0((*i)->name, "org.freedesktop.portal.GlobalShortcuts") == 0) {
        continue;
      }
      if (!answer_.registry && g_strcmp0((*i)->name, kRegistry) == 0) continue;
      g_dbus_connection_register_object(connection_, kit::portal::kPortalObjectPath, *i,
                                        answer_.hung ? &hungVtable : &vtable, this, nullptr, nullptr);
    }
    for (const char *name : {kit::portal::kPortalBusName, "org.freedesktop.impl.portal.desktop.kde", kGnomeBackend}) {
      if (name == kGnomeBackend && !answer_.gnomeBackend) continue;
      if (name != kit::portal::kPortalBusName && name != kGnomeBackend && !answer_.kdeBackend) continue;
      GVariant *reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", name, 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
    }
  }

  static constexpr const char *kIntrospection = R"xml(
<node>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectDevices"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="NotifyPointerMotionAbsolute"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="u" direction="in"/><arg type="d" direction="in"/><arg type="d" direction="in"/></method>
    <method name="NotifyPointerButton"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="i" direction="in"/><arg type="u" direction="in"/></method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.ScreenCast">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectSources"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="OpenPipeWireRemote"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="h" direction="out"/></method>
    <property name="AvailableCursorModes" type="u" access="read"/>
    <property name="AvailableSourceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="BindShortcuts"><arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="ListShortcuts"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <signal name="Deactivated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.host.portal.Registry">
    <method name="Register"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/></method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";
  static constexpr const char *kSessionIntrospection = R"xml(
<node>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{sv}"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

  static constexpr const char *kRequestIntrospection = R"xml(
<node>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
    <signal name="Response"><arg type="u"/><arg type="a{sv}"/></signal>
  </interface>
</node>)xml";

  // The clicks' portal's faults and what it saw.
  struct PendingStart {
    std::string sender, path, session;
  };
  GDBusNodeInfo *info_ = nullptr;
  GDBusNodeInfo *requestInfo_ = nullptr;
  PendingStart pending_;
  std::vector<std::string> closedRequests_;
  std::vector<std::string> parents_;
  int remoteCalls_ = 0;
  bool frozen_ = false;
  bool restarted_ = false;

  Answer answer_;
  std::thread thread_;
  GMainContext *context_ = nullptr;
  GMainLoop *loop_ = nullptr;
  GDBusConnection *connection_ = nullptr;
  GDBusNodeInfo *sessionInfo_ = nullptr;
  std::string session_, client_; // the latest RemoteDesktop session and its client
  std::mutex mutex_;
  std::condition_variable ready_;
  bool owned_ = false;
  std::vector<Sent> sent_;
  bool startAsked_ = false;
  std::vector<RemoteSession> remote_;
  std::map<std::string, ShortcutSession> shortcuts_;
  std::vector<std::string> validTokens_;
  int tokensMade_ = 0;
  std::map<std::string, std::vector<std::string>> calls_;
  std::map<std::string, std::string> appIds_;
};

} // namespace fake_portal
