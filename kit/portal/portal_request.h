#pragma once
// Calls to the desktop portals (org.freedesktop.portal.*) on the session
// bus. A portal answers a request later, through the Response signal of a
// Request object; this waits for that answer on a main context of the
// calling thread, so a thread that blocks for the user's consent never
// runs the UI thread's loop (nor it ours). Every call is asynchronous with
// a cancellable, a stop cuts it. The UI thread asks without waiting at
// all: portal_call.h.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kit::portal {

inline constexpr const char *kPortalBusName = "org.freedesktop.portal.Desktop";
inline constexpr const char *kPortalObjectPath = "/org/freedesktop/portal/desktop";
// What the bus gives a service it starts to take its name: a portal started
// by a question answers within this.
inline constexpr int kPortalStartMs = 25'000;

// Tells the portal, on `connection`, which program this is: its desktop
// file id, the program's name (g_get_prgname(), which main() sets to it;
// nothing is sent without a valid one). xdg-desktop-portal 1.19.4 and later
// know a program that is not sandboxed only so when it was started from a
// terminal. The portal ties the id to the connection's unique name and
// refuses it once it has looked that name up (at the connection's first
// portal method call), so it goes out before anything else is asked there,
// once per connection. Nothing waits for the answer: the bus keeps one
// connection's messages in order, and the portal handles Register before
// the calls that follow it. A portal without it (1.16 says it has no such
// interface) and a refusal (no desktop file of that name, a sandboxed
// program) change nothing.
void RegisterProgram(GDBusConnection *connection);

struct VariantUnref {
  void operator()(GVariant *v) const { g_variant_unref(v); }
};
// An owned (sunk) GVariant.
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// A stream of a ScreenCast or RemoteDesktop Start's results: its PipeWire
// node and the monitor's place on the desktop. A portal may give no
// position (KDE 5.27 gives none; 0,0 then) or no size (0x0).
struct PortalStream {
  std::uint32_t node = 0;
  bool positioned = false;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The Response's code: 0 granted, 1 cancelled or dismissed by the user,
// 2 anything else. A call that failed, timed out or lost the portal is 2
// too, with `error` saying why.
struct PortalResponse {
  static constexpr std::uint32_t kGranted = 0;
  static constexpr std::uint32_t kCancelled = 1;
  static constexpr std::uint32_t kOther = 2;

  std::uint32_t code = kOther;
  Variant results; // a{sv}; never null
  std::string error;
  bool timedOut = false;
  bool portalGone = false;
  bool interrupted = false; // ended by the stop flag (see stopWaitingOn); the Request was closed
  // The portal ended the question itself, unanswered: its own time-out ran
  // out (the user did not answer it in the time the portal gives).
  bool portalTimedOut = false;

  bool granted() const { return code == kGranted; }
  // The results' value under `key`, or null when absent or of another type.
  Variant lookup(const char *key, const GVariantType *type) const;
  // CreateSession's session_handle (a string in older portals, an object
  // path in newer ones), or "" when absent.
  std::string sessionHandle() const;
  // Start's streams, in the portal's order.
  std::vector<PortalStream> streams() const;
};

inline constexpr const char *kRequestInterface = "org.freedesktop.portal.Request";

// The error's message, without GDBus' prefix naming the remote error; the
// error is freed. "" for none.
std::string TakeErrorText(GError *error);
// An empty a{sv}, owned.
Variant EmptyDict();
// A request's arguments: `leading`, then `options` (may be null) with the
// request's handle token added. Each argument is taken whether floating or
// not; the tuple is floating.
GVariant *RequestArguments(std::vector<GVariant *> leading, GVariant *options, const std::string &token);

// The a{sv} of a request's options; each value is taken, floating or not.
GVariant *optionsDict(std::initializer_list<std::pair<const char *, GVariant *>> entries);

class PortalBus {
public:
  // A connection of our own to the session bus, its signals dispatched on
  // `context` (a new one owned by this object when null); the thread that
  // waits on it must be the only one iterating that context. The program
  // is named to the portal on it first (RegisterProgram). nullptr when
  // there is no session bus.
  static std::unique_ptr<PortalBus> open(GMainContext *context = nullptr);
  ~PortalBus();
  PortalBus(const PortalBus &) = delete;
  PortalBus &operator=(const PortalBus &) = delete;

  GDBusConnection *connection() const { return connection_; }
  GMainContext *context() const { return context_; }

  // The portal frontend owns its bus name (checked now, on the bus).
  bool portalPresent();
  // Someone owns `name` on the bus now.
  bool nameOwned(const char *name);
  // The portal's `property` of `interface` (e.g. "version"), or null when
  // it has none or gave no answer within `timeoutMs`.
  Variant property(const char *interface, const char *property, int timeoutMs = 5000);
  // True once the portal's bus name went away, or our connection closed,
  // after this object was made; dispatches what is pending first.
  bool portalGone();
  // How many times, since this object was made, a portal backend (a name
  // under org.freedesktop.impl.portal, e.g. GNOME's
  // org.freedesktop.impl.portal.desktop.gnome) lost its owner: it ended or
  // crashed. The portal closes the sessions it made through that backend,
  // and a Closed that follows such an end is the desktop failing, not the
  // user's doing. Dispatches what is pending first: the bus tells of the
  // end before the portal (which hears of it from the bus) closes anything.
  unsigned backendEnds();

  // A token unique in this process, for handle_token and
  // session_handle_token.
  std::string newToken();
  // The object path the portal gives a Request or Session made with `token`.
  std::string requestPath(const std::string &token) const;
  std::string sessionPath(const std::string &token) const;

  // Calls `interface`.`method` on the portal with `leading` arguments (each
  // taken, floating or not) followed by `options` (a{sv}, may be null; taken)
  // with handle_token added, and waits up to `timeoutMs` (-1: as long as the
  // portal keeps the question open) for the Request's Response. A Request
  // still open at the timeout is closed.
  PortalResponse request(const char *interface, const char *method, std::vector<GVariant *> leading, GVariant *options,
                         int timeoutMs);

  // A plain method call on the portal (no Request); false on any error,
  // with `error` set when given.
  bool call(const char *interface, const char *method, GVariant *parameters, std::string *error = nullptr,
            int timeoutMs = 5000);
  // Any method call on this connection: asked without blocking, its reply
  // waited for on this object's context, so that the stop (see
  // stopWaitingOn) cuts it at once. The reply (of `replyType` when given),
  // or null on any error, with `error` set when given; with `fds`, the
  // reply's file descriptors too. `parameters` is taken when floating.
  Variant invoke(const char *destination, const char *path, const char *interface, const char *method,
                 GVariant *parameters, const GVariantType *replyType, int timeoutMs, std::string *error = nullptr,
                 GUnixFDList **fds = nullptr);

  // Runs `onSignal` for every `signal` of `interface` emitted by the portal on
  // `path` (null: any path), from this object's context. Returns the id for
  // unsubscribe().
  using SignalHandler = void (*)(GVariant *parameters, const char *path, void *data);
  unsigned subscribe(const char *interface, const char *signal, const char *path, SignalHandler onSignal, void *data);
  void unsubscribe(unsigned id);

  // Dispatches everything pending on the context, without blocking.
  void dispatchPending();
  // Dispatches until `done` or `timeoutMs` passed (-1: no limit) or the
  // portal went away, or `stop` (see stopWaitingOn) was set; true when
  // `done`.
  bool waitFor(const bool &done, int timeoutMs);
  // A flag that, once set (any thread, then waking the context), ends
  // waitFor and request(); null for none. `cancel`, cancelled with it,
  // ends a call under way (property(), a request's call) at once.
  void stopWaitingOn(const std::atomic<bool> *stop, GCancellable *cancel = nullptr) {
    stop_ = stop;
    cancel_ = cancel;
  }
  // Waits `ms` on the context, or less once the stop flag is set; false
  // then.
  bool rest(int ms);
  // Calls `interface`.`method` on `path` (with `parameters`, taken when
  // floating; may be null) and waits for nothing: the message is on its
  // way when this returns.
  void send(const char *path, const char *interface, const char *method, GVariant *parameters = nullptr);

private:
  PortalBus(GDBusConnection *connection, GMainContext *context);
  static void onNameAppeared(GDBusConnection *, const gchar *, const gchar *, gpointer self);
  static void onNameVanished(GDBusConnection *, const gchar *, gpointer self);
  static void onClosed(GDBusConnection *, gboolean, GError *, gpointer self);
  static void onOwnerChanged(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                             GVariant *parameters, gpointer self);
  bool stopped() const { return (stop_ && *stop_) || (cancel_ && g_cancellable_is_cancelled(cancel_)); }

  GDBusConnection *connection_;
  GMainContext *context_;
  std::string sender_; // unique name without ':' and with '.' as '_'
  unsigned nameWatch_ = 0;
  unsigned backendWatch_ = 0;
  unsigned backendEnds_ = 0;
  gulong closedHandler_ = 0;
  unsigned tokens_ = 0;
  bool nameSeen_ = false; // the portal owned its name at some point
  bool gone_ = false;
  const std::atomic<bool> *stop_ = nullptr;
  GCancellable *cancel_ = nullptr;
};

// The window a portal's dialog belongs to, as the portals name it
// ("wayland:<exported handle>", "x11:<XID in hex>"), or "" for none. Set
// by the thread that owns the window, read by the one that asks.
class ParentWindow {
public:
  void set(std::string handle);
  std::string get() const;

private:
  mutable std::mutex mutex_;
  std::string handle_;
};

} // namespace kit::portal
