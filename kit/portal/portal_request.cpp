/*
 * Turns the portal's asynchronous D-Bus protocol into calls that block their caller, on a private
 * bus connection whose callbacks run in one main context. A portal question listens for the
 * Response signal, makes the call, then iterates the context until an answer, a timeout, a stop or
 * the loss of the portal ends the wait; plain calls and property reads wait for their reply alone.
 * Watches on the portal's name, its backends and the connection only record what happened, so news
 * is seen only once the context is iterated. Waiting also runs subscribers' handlers, so a
 * caller's state may change during a call.
 */
#include "kit/portal/portal_request.h"

#include <unistd.h>

#include <string>
#include <utility>

namespace kit::portal {

namespace {

// Makes `context` the thread's default while alive: GDBus runs a signal's
// or watch's callbacks in the context that was the default when it was set
// up, and a call's reply in the one it was made from.
class PushContext {
public:
  // Push and pop must pair up on one thread in reverse order, which a local object's scope ensures
  // on an early return too.
  explicit PushContext(GMainContext *context) : context_(context) { g_main_context_push_thread_default(context_); }
  ~PushContext() { g_main_context_pop_thread_default(context_); }
  PushContext(const PushContext &) = delete;
  PushContext &operator=(const PushContext &) = delete;

private:
  GMainContext *context_;
};

// Lives on the caller's stack while the callback holds its address, so the caller must keep
// iterating until done is set, even after a stop. A finished call leaves either value or error,
// and the caller must release it.
struct CallReply {
  bool done = false;
  GVariant *value = nullptr;
  GError *error = nullptr;
  GUnixFDList *fds = nullptr;
};

void onCallDone(GObject *source, GAsyncResult *result, gpointer data) {
  auto *reply = static_cast<CallReply *>(data);
  reply->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &reply->error);
  reply->done = true;
}

void onCallWithFdsDone(GObject *source, GAsyncResult *result, gpointer data) {
  auto *reply = static_cast<CallReply *>(data);
  reply->value =
      g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &reply->fds, result, &reply->error);
  reply->done = true;
}

// The portal (or the bus on its behalf) gave up waiting for an answer of
// its own: no reply in the time it allows.
bool portalTimeout(const GError *error) {
  // Matches only errors that came back as D-Bus replies. When our own call's timeout passes, GDBus
  // reports G_IO_ERROR_TIMED_OUT, which is of another error domain and gives false here.
  return error && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT));
}

gboolean onTimeout(gpointer data) {
  *static_cast<bool *>(data) = true;
  return G_SOURCE_REMOVE;
}

// One per subscription, on the heap, because GDBus carries a single pointer and both the handler
// and its data are needed.
struct SignalTrampoline {
  PortalBus::SignalHandler handler;
  void *data;
};

void onSignal(GDBusConnection *, const gchar *, const gchar *path, const gchar *, const gchar *, GVariant *parameters,
              gpointer data) {
  auto *t = static_cast<SignalTrampoline *>(data);
  t->handler(parameters, path, t->data);
}

// GDBus runs this from the subscription's context some time after the unsubscribe, so the context
// must be iterated once more for the memory to be released.
void freeTrampoline(gpointer data) { delete static_cast<SignalTrampoline *>(data); }

} // namespace

// The error's message, without GDBus' prefix naming the remote error.
std::string TakeErrorText(GError *error) {
  // Consumes the error, so anything else to be learned from it must be read first. Stripping turns
  // "GDBus.Error:org.freedesktop.DBus.Error.Failed: no" into "no".
  if (!error) return {};
  g_dbus_error_strip_remote_error(error);
  std::string text = error->message ? error->message : "unknown error";
  g_error_free(error);
  return text;
}

Variant EmptyDict() { return Variant(g_variant_ref_sink(g_variant_new("a{sv}", nullptr))); }

// Sits on the stack of request(), which therefore unsubscribes before each of its returns.
struct Pending {
  bool done = false;
  std::uint32_t code = PortalResponse::kOther;
  Variant results;
};

void onResponse(GVariant *parameters, const char *, void *data) {
  auto *pending = static_cast<Pending *>(data);
  // The first well-formed answer wins. The type is checked because g_variant_get must not be given
  // a value that does not fit its format.
  if (pending->done || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 code = PortalResponse::kOther;
  GVariant *results = nullptr;
  // The @ hands out the dictionary as a new reference, which Variant then takes over; without it
  // the format would unpack the entries.
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  pending->code = code;
  pending->results = Variant(results);
  pending->done = true;
}

// A request's arguments: `leading`, then `options` with the request's
// handle token added. Each argument is taken whether floating or not (the
// tuple holds its own reference, ours goes); the tuple is floating.
GVariant *RequestArguments(std::vector<GVariant *> leading, GVariant *options, const std::string &token) {
  GVariantBuilder dict;
  g_variant_builder_init(&dict, G_VARIANT_TYPE("a{sv}"));
  if (options) {
    g_variant_ref_sink(options);
    GVariantIter iter;
    const gchar *key = nullptr;
    GVariant *value = nullptr;
    g_variant_iter_init(&iter, options);
    // The key is borrowed from the dictionary, but each value comes as a new reference, hence the
    // unref in every round.
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
      g_variant_builder_add(&dict, "{sv}", key, value);
      g_variant_unref(value);
    }
    g_variant_unref(options);
  }
  g_variant_builder_add(&dict, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  // Sinking gives us a full reference to each argument. Otherwise the tuple would take over the
  // floating ones, and the unref loop below would drop references that belong to it.
  for (GVariant *&v : leading) g_variant_ref_sink(v);
  leading.push_back(g_variant_ref_sink(g_variant_builder_end(&dict)));
  GVariant *tuple = g_variant_new_tuple(leading.data(), leading.size());
  for (GVariant *v : leading) g_variant_unref(v);
  return tuple;
}

Variant PortalResponse::lookup(const char *key, const GVariantType *type) const {
  if (!results) return nullptr;
  // A value of another type than the one asked for counts as missing, so callers can read the
  // result without a check; a null type accepts whatever is there.
  return Variant(g_variant_lookup_value(results.get(), key, type));
}

std::string PortalResponse::sessionHandle() const {
  // Looked up without a type because two are accepted: g_variant_get_string reads a string and an
  // object path alike.
  Variant value = lookup("session_handle", nullptr);
  if (!value) return {};
  if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
    return g_variant_get_string(value.get(), nullptr);
  }
  return {};
}

std::vector<PortalStream> PortalResponse::streams() const {
  std::vector<PortalStream> streams;
  Variant list = lookup("streams", G_VARIANT_TYPE("a(ua{sv})"));
  if (!list) return streams;
  GVariantIter iter;
  g_variant_iter_init(&iter, list.get());
  guint32 node = 0;
  GVariant *props = nullptr;
  while (g_variant_iter_next(&iter, "(u@a{sv})", &node, &props)) {
    PortalStream stream;
    stream.node = node;
    // Remembers whether a position was given at all, since a monitor at (0,0) would otherwise look
    // like one without a position. A stream on node 42 with position (1920,0) becomes node 42,
    // positioned, x 1920, y 0.
    stream.positioned = g_variant_lookup(props, "position", "(ii)", &stream.x, &stream.y);
    g_variant_lookup(props, "size", "(ii)", &stream.width, &stream.height);
    g_variant_unref(props);
    streams.push_back(stream);
  }
  return streams;
}

// Takes over the floating values, so callers must not release them. The dictionary returned is
// floating too and belongs to whatever it is passed to.
GVariant *optionsDict(std::initializer_list<std::pair<const char *, GVariant *>> entries) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  for (const auto &[key, value] : entries) g_variant_builder_add(&b, "{sv}", key, value);
  return g_variant_builder_end(&b);
}

void RegisterProgram(GDBusConnection *connection) {
  static constexpr const char *kRegistered = "pelorin-portal-registered";
  const char *id = g_get_prgname();
  // An application id needs at least two parts joined by a dot, so a plain program name such as
  // "viewer" registers nothing. The mark sits on the connection, not in a static, because each
  // connection has to register for itself.
  if (!connection || !id || !g_application_id_is_valid(id) || g_object_get_data(G_OBJECT(connection), kRegistered)) {
    return;
  }
  g_object_set_data(G_OBJECT(connection), kRegistered, GINT_TO_POINTER(1));
  // Without a callback no reply is asked for; the bus starts the portal
  // where it does not run yet, as for any call.
  g_dbus_connection_call(connection, kPortalBusName, kPortalObjectPath, "org.freedesktop.host.portal.Registry",
                         "Register", g_variant_new("(s@a{sv})", id, g_variant_new("a{sv}", nullptr)), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

std::unique_ptr<PortalBus> PortalBus::open(GMainContext *context) {
  // Holds a reference of our own in both cases; each failure below drops it, and on success the
  // destructor does.
  GMainContext *own = context ? g_main_context_ref(context) : g_main_context_new();
  if (!own) return nullptr;
  GError *error = nullptr;
  // Asks for the address only, as g_bus_get_sync would return the connection shared by the whole
  // process.
  gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    g_clear_error(&error);
    g_main_context_unref(own);
    return nullptr;
  }
  GDBusConnection *connection = nullptr;
  {
    PushContext push(own);
    // The message bus flag makes GDBus say Hello, which yields the unique name the constructor
    // reads. The context pushed here is also where the connection's "closed" signal will be
    // emitted.
    connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  }
  g_free(address);
  if (!connection) {
    g_clear_error(&error);
    g_main_context_unref(own);
    return nullptr;
  }
  // A bus that goes away ends our session, not the program.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  // Goes out ahead of the first portal request: messages on one connection keep their order.
  RegisterProgram(connection);
  return std::unique_ptr<PortalBus>(new PortalBus(connection, own));
}

namespace {

// The portal's backends own names under this one.
constexpr const char *kBackendNames = "org.freedesktop.impl.portal";

} // namespace

PortalBus::PortalBus(GDBusConnection *connection, GMainContext *context) : connection_(connection), context_(context) {
  const char *unique = g_dbus_connection_get_unique_name(connection_);
  // Puts the unique name in the form used in object paths: ":1.42" becomes "1_42". If this
  // differed from the portal's own conversion, the predicted request paths would match nothing.
  for (const char *c = unique ? unique : ""; *c; ++c) {
    if (*c == ':') continue;
    sender_ += *c == '.' ? '_' : *c;
  }
  PushContext push(context_);
  nameWatch_ = g_bus_watch_name_on_connection(connection_, kPortalBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                              &PortalBus::onNameAppeared, &PortalBus::onNameVanished, this, nullptr);
  closedHandler_ = g_signal_connect(connection_, "closed", G_CALLBACK(&PortalBus::onClosed), this);
  backendWatch_ = g_dbus_connection_signal_subscribe(
      connection_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
      kBackendNames, G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, &PortalBus::onOwnerChanged, this, nullptr);
}

// The watches go first because their callbacks hold this object's address. The flush then writes
// out messages that were only queued, such as a session's Close, before the connection is
// released; it waits for no replies.
PortalBus::~PortalBus() {
  if (nameWatch_) g_bus_unwatch_name(nameWatch_);
  if (backendWatch_) g_dbus_connection_signal_unsubscribe(connection_, backendWatch_);
  if (closedHandler_) g_signal_handler_disconnect(connection_, closedHandler_);
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  // Callbacks already queued for the context are dropped with it.
  while (g_main_context_iteration(context_, FALSE)) {}
  g_main_context_unref(context_);
}

void PortalBus::onNameAppeared(GDBusConnection *, const gchar *, const gchar *, gpointer self) {
  static_cast<PortalBus *>(self)->nameSeen_ = true;
}

void PortalBus::onNameVanished(GDBusConnection *, const gchar *, gpointer self) {
  // The first answer of a watch tells of the name as it is now; it may not
  // be taken yet (the portal starts on the first call). Only an owner that
  // goes away later matters, which the bus reports as a change of owner.
  auto *bus = static_cast<PortalBus *>(self);
  if (bus->nameSeen_) bus->gone_ = true;
}

void PortalBus::onClosed(GDBusConnection *, gboolean, GError *, gpointer self) {
  // Nothing here sets gone_ back to false, so after a loss a caller opens a new bus, as
  // PortalInjector::request() does.
  static_cast<PortalBus *>(self)->gone_ = true;
}

void PortalBus::onOwnerChanged(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                               GVariant *parameters, gpointer self) {
  // The arguments are the name, its old owner and its new one. An old owner of ":1.5" counts as an
  // end, whether or not a new one follows; an empty old owner is a backend starting.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
  const gchar *oldOwner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", nullptr, &oldOwner, nullptr);
  // A backend taking its name (started by the portal) ends nothing.
  if (oldOwner && *oldOwner) ++static_cast<PortalBus *>(self)->backendEnds_;
}

// A running count rather than a flag, so a caller can compare it with an earlier value.
unsigned PortalBus::backendEnds() {
  dispatchPending();
  return backendEnds_;
}

// Asking the bus about the name does not start the portal, unlike a call to the portal itself.
// Finding it owned makes a later vanishing count as a loss.
bool PortalBus::portalPresent() {
  const bool owned = nameOwned(kPortalBusName);
  if (owned) nameSeen_ = true;
  return owned;
}

bool PortalBus::nameOwned(const char *name) {
  Variant reply = invoke("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), 5000);
  // No answer from the bus within 5 s reads the same as a name without an owner.
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

// Starts the portal where it is not running, as the bus does for calls to a startable name. Null
// covers each kind of failure alike: no portal, no such interface or property, no answer in time.
Variant PortalBus::property(const char *interface, const char *property, int timeoutMs) {
  Variant reply = invoke(kPortalBusName, kPortalObjectPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"), timeoutMs);
  if (!reply) return nullptr;
  GVariant *value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  nameSeen_ = true;
  return Variant(value);
}

Variant PortalBus::invoke(const char *destination, const char *path, const char *interface, const char *method,
                          GVariant *parameters, const GVariantType *replyType, int timeoutMs, std::string *error,
                          GUnixFDList **fds) {
  CallReply reply;
  {
    PushContext push(context_);
    if (fds) {
      g_dbus_connection_call_with_unix_fd_list(connection_, destination, path, interface, method, parameters, replyType,
                                               G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, cancel_, &onCallWithFdsDone,
                                               &reply);
    } else {
      // GDBus turns a reply that does not match replyType into an error, so callers can unpack a
      // non-null result without checking its type.
      g_dbus_connection_call(connection_, destination, path, interface, method, parameters, replyType,
                             G_DBUS_CALL_FLAGS_NONE, timeoutMs, cancel_, &onCallDone, &reply);
    }
  }
  // The reply always comes: at the call's own timeout at the latest, at
  // once when the stop cancels it.
  while (!reply.done) g_main_context_iteration(context_, TRUE);
  // The descriptor list passes to the caller, who has to release it; it is null when the reply
  // carried none.
  if (fds) *fds = reply.fds;
  if (!reply.value) {
    // Taken even when the caller wants no text, since this is also what frees the error.
    std::string text = TakeErrorText(reply.error);
    if (error) *error = std::move(text);
    return nullptr;
  }
  return Variant(reply.value);
}

bool PortalBus::portalGone() {
  // Without this, a loss that has already arrived but is still queued would go unnoticed.
  dispatchPending();
  return gone_;
}

// In process 4321 the third token ends in "4321_3". Two buses of one process may produce the same
// token, but their sender parts keep the paths apart.
std::string PortalBus::newToken() { return "pelorin" + std::to_string(getpid()) + "_" + std::to_string(++tokens_); }

std::string PortalBus::requestPath(const std::string &token) const {
  return std::string(kPortalObjectPath) + "/request/" + sender_ + "/" + token;
}

// The path the portal gives a session made with this token, for an answer that does not name its
// session.
std::string PortalBus::sessionPath(const std::string &token) const {
  return std::string(kPortalObjectPath) + "/session/" + sender_ + "/" + token;
}

unsigned PortalBus::subscribe(const char *interface, const char *signal, const char *path, SignalHandler handler,
                              void *data) {
  // The handler will run in this context, and only while it is iterated. Its data must stay valid
  // until the subscription is removed.
  PushContext push(context_);
  return g_dbus_connection_signal_subscribe(connection_, kPortalBusName, interface, signal, path, nullptr,
                                            G_DBUS_SIGNAL_FLAGS_NONE, &onSignal, new SignalTrampoline{handler, data},
                                            &freeTrampoline);
}

void PortalBus::unsubscribe(unsigned id) {
  if (id) g_dbus_connection_signal_unsubscribe(connection_, id);
}

void PortalBus::dispatchPending() {
  while (g_main_context_iteration(context_, FALSE)) {}
}

bool PortalBus::waitFor(const bool &done, int timeoutMs) {
  // done is a reference that a callback changes during an iteration, so each round reads it
  // afresh. A negative timeout sets no timer and leaves the answer, a loss or a stop to end the
  // wait.
  bool expired = false;
  GSource *timer = nullptr;
  if (timeoutMs >= 0) {
    timer = g_timeout_source_new(static_cast<guint>(timeoutMs));
    g_source_set_callback(timer, &onTimeout, &expired, nullptr);
    g_source_attach(timer, context_);
  }
  while (!done && !expired && !gone_ && !stopped()) g_main_context_iteration(context_, TRUE);
  if (timer) {
    // Needed when the wait ended early: a timer left attached would later write to expired, which
    // is gone by then.
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  // Reports the answer, not the reason the loop ended: one that arrives in the same round as the
  // timeout still counts.
  return done;
}

PortalResponse PortalBus::request(const char *interface, const char *method, std::vector<GVariant *> leading,
                                  GVariant *options, int timeoutMs) {
  PortalResponse response;
  const std::string token = newToken();
  const std::string predicted = requestPath(token);

  GVariant *parameters = RequestArguments(std::move(leading), options, token);

  // Listen before calling: the answer may come before the call's reply.
  Pending pending;
  unsigned watch = subscribe(kRequestInterface, "Response", predicted.c_str(), &onResponse, &pending);

  CallReply reply;
  {
    PushContext push(context_);
    // To GDBus -1 means its default timeout, not an endless wait, so a negative timeoutMs is
    // passed as G_MAXINT, which it takes as no limit.
    g_dbus_connection_call(connection_, kPortalBusName, kPortalObjectPath, interface, method, parameters,
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs < 0 ? G_MAXINT : timeoutMs, cancel_,
                           &onCallDone, &reply);
  }
  // The call's reply always comes (an error at the latest when its own
  // timeout passes, or at once when cancelled), so this waits for it
  // whatever else happens.
  while (!reply.done) g_main_context_iteration(context_, TRUE);
  if (!reply.value) {
    unsubscribe(watch);
    // Both flags are settled before TakeErrorText frees the error. A stop takes precedence, so a
    // cancelled call is never reported as a portal timeout.
    response.interrupted = stopped();
    response.portalTimedOut = !response.interrupted && portalTimeout(reply.error);
    // The portal may have made the Request before the call was given up.
    if (response.interrupted) send(predicted.c_str(), kRequestInterface, "Close");
    response.error = TakeErrorText(reply.error);
    response.results = EmptyDict();
    return response;
  }
  nameSeen_ = true;
  const gchar *handle = nullptr;
  g_variant_get(reply.value, "(&o)", &handle);
  // Copied because handle points into the reply, which is released next.
  std::string path = handle ? handle : predicted;
  g_variant_unref(reply.value);
  if (path != predicted && !pending.done) {
    // A portal older than handle_token names its own path.
    unsubscribe(watch);
    watch = subscribe(kRequestInterface, "Response", path.c_str(), &onResponse, &pending);
  }

  // The time starts anew here: with 20 s, the call's reply and then the answer may each take up to
  // 20 s.
  waitFor(pending.done, timeoutMs);
  unsubscribe(watch);
  // An answer that has arrived wins over a stop or a loss noticed at the same moment.
  if (pending.done) {
    response.code = pending.code;
    response.results = pending.results ? std::move(pending.results) : EmptyDict();
    return response;
  }
  response.results = EmptyDict();
  // Just one of the three flags is set, a loss before a stop and a stop before a timeout.
  // PortalInjector decides by them whether to ask again.
  response.portalGone = gone_;
  response.interrupted = !gone_ && stopped();
  response.timedOut = !gone_ && !response.interrupted;
  response.error = gone_                  ? "the portal went away"
                   : response.interrupted ? "the request was withdrawn"
                                          : "the portal did not answer in time";
  // Nobody waits for the answer any longer: withdraw the question.
  if (!gone_) send(path.c_str(), kRequestInterface, "Close");
  return response;
}

// True when the pause ran its full length, false when a stop cut it short. Unlike waitFor() it
// goes on when the portal is gone, since the pause is there to let it come back.
bool PortalBus::rest(int ms) {
  bool expired = false;
  GSource *timer = g_timeout_source_new(static_cast<guint>(ms));
  g_source_set_callback(timer, &onTimeout, &expired, nullptr);
  g_source_attach(timer, context_);
  while (!expired && !stopped()) g_main_context_iteration(context_, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  return expired;
}

void PortalBus::send(const char *path, const char *interface, const char *method, GVariant *parameters) {
  // Without a callback the call expects no reply: nothing waits for one.
  g_dbus_connection_call(connection_, kPortalBusName, path, interface, method, parameters, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  // Only starts the flush; the destructor's blocking one covers what is still unwritten when the
  // bus is closed soon after.
  g_dbus_connection_flush(connection_, nullptr, nullptr, nullptr);
}

void ParentWindow::set(std::string handle) {
  const std::lock_guard lock(mutex_);
  handle_ = std::move(handle);
}

std::string ParentWindow::get() const {
  // Returns a copy made under the lock, so a later set() on the UI thread cannot change the text
  // the click thread is using.
  const std::lock_guard lock(mutex_);
  return handle_;
}

bool PortalBus::call(const char *interface, const char *method, GVariant *parameters, std::string *error,
                     int timeoutMs) {
  // A method without results still replies with an empty tuple, so null here means failure and
  // nothing else.
  return invoke(kPortalBusName, kPortalObjectPath, interface, method, parameters, nullptr, timeoutMs, error) != nullptr;
}

} // namespace kit::portal
