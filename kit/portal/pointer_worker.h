#pragma once
// What PortalPointer's thread is made of, shared by its files: the latest
// position the UI thread reads, and the thread itself, with its two ways
// of following the pointer (screen_cast_session.cpp, kwin_session.cpp).

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kit/portal/portal_pointer.h"
#include "kit/portal/portal_request.h"

namespace kit::portal {

inline constexpr const char *kScreenCast = "org.freedesktop.portal.ScreenCast";
inline constexpr const char *kKWinName = "org.kde.KWin";
// The cursor as stream metadata: a bit of AvailableCursorModes, and the
// value of cursor_mode (1 hidden, 2 embedded in the image, 4 metadata).
inline constexpr std::uint32_t kCursorMetadata = 4;

// The owner of `name` on the bus, or empty.
std::string NameOwner(PortalBus &bus, const char *name);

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

  // The portal closed the session: the user's way of ending it (on GNOME,
  // "Stop sharing" in the top bar), not a failure, unless the portal's
  // backend ended just before (runScreenCast tells them apart).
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

} // namespace kit::portal
