/*
 * Sends portal calls that return at once and hands each outcome to a callback on the caller's main
 * context. A request ends through its Response signal, a failed call, the timer or cancel(); a
 * property read has no signal and ends with the call's own reply. Each of these paths goes through
 * the finished flag, so the first one to set it wins and the later ones do nothing. The state is
 * shared between the PortalCall and the callbacks still pending, so it can outlive the PortalCall.
 */
#include "kit/portal/portal_call.h"

#include <utility>

namespace kit::portal {

// The signal subscription and the timer each hold a boxed reference to this state, a cycle that
// only stopListening() breaks. The destructor therefore handles neither, and expects connection
// and context to have been set by newState().
struct PortalCall::State {
  GDBusConnection *connection = nullptr; // a reference of our own
  GMainContext *context = nullptr;       // where the answer is told; a reference of our own
  GCancellable *cancellable = g_cancellable_new();
  std::string path; // the Request's object path: predicted, then the portal's
  unsigned watch = 0;
  GSource *timer = nullptr;
  bool replied = false; // the method call's reply came
  bool finished = false;
  Done done;
  ValueDone valueDone;

  ~State() {
    g_object_unref(cancellable);
    g_object_unref(connection);
    g_main_context_unref(context);
  }
};

namespace {

using CallState = std::shared_ptr<PortalCall::State>;

// A callback's reference to the state, freed with the callback.
gpointer boxState(const CallState &state) { return new CallState(state); }
// For the subscription and the timer, which take a destroy function. g_dbus_connection_call takes
// none, so the reply callbacks delete their box themselves.
void freeBoxedState(gpointer data) { delete static_cast<CallState *>(data); }

// May drop the boxed references to the state, so the caller must hold one of its own. Clearing
// watch and timer makes a second call harmless.
void stopListening(PortalCall::State &s) {
  if (s.watch) g_dbus_connection_signal_unsubscribe(s.connection, s.watch);
  s.watch = 0;
  if (s.timer) {
    g_source_destroy(s.timer);
    g_source_unref(s.timer);
    s.timer = nullptr;
  }
}

// The path is empty for a property read, which has no Request to close. The call is given no
// cancellable, because s.cancellable is cancelled right beside it and would cut the Close too.
void closeRequestLater(PortalCall::State &s) {
  if (s.path.empty()) return;
  g_dbus_connection_call(s.connection, kPortalBusName, s.path.c_str(), kRequestInterface, "Close", nullptr, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr, nullptr);
}

// Told once; the callback is the last thing done here, so it may destroy
// the PortalCall (or anything that owns it).
void finish(const CallState &state, PortalResponse response) {
  PortalCall::State &s = *state;
  if (s.finished) return;
  s.finished = true;
  stopListening(s);
  if (!response.results) response.results = EmptyDict();
  // Moved to a local so that the function outlives its own run: if it destroys the PortalCall,
  // cancel() finds finished set and returns.
  PortalCall::Done done = std::move(s.done);
  s.done = nullptr;
  if (done) done(std::move(response));
}

// The same once-only rule as finish(), but a null value is passed on as it is, meaning no value.
void finishValue(const CallState &state, Variant value) {
  PortalCall::State &s = *state;
  if (s.finished) return;
  s.finished = true;
  stopListening(s);
  PortalCall::ValueDone done = std::move(s.valueDone);
  s.valueDone = nullptr;
  if (done) done(std::move(value));
}

void onAsyncResponse(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                     GVariant *parameters, gpointer data) {
  // A copy, since finish() unsubscribes and that may free the box behind data.
  const CallState state = *static_cast<CallState *>(data);
  // A signal of another shape is ignored and the call stays pending, until the timer if there is
  // one.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  PortalResponse response;
  guint32 code = PortalResponse::kOther;
  GVariant *results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  response.code = code;
  response.results = Variant(results);
  finish(state, std::move(response));
}

void listenAt(const CallState &state, const std::string &path) {
  PortalCall::State &s = *state;
  if (s.watch) g_dbus_connection_signal_unsubscribe(s.connection, s.watch);
  s.path = path;
  // GDBus delivers a signal on the context that was the thread's default at subscription, hence
  // the push around it.
  g_main_context_push_thread_default(s.context);
  s.watch = g_dbus_connection_signal_subscribe(s.connection, kPortalBusName, kRequestInterface, "Response",
                                               path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &onAsyncResponse,
                                               boxState(state), &freeBoxedState);
  g_main_context_pop_thread_default(s.context);
}

// Success does not finish the request: the reply only names the Request object, and the answer
// follows as its Response. After a cancel() the call fails here, and finish() ignores it.
void onAsyncRequestReply(GObject *source, GAsyncResult *result, gpointer data) {
  const CallState state = *static_cast<CallState *>(data);
  delete static_cast<CallState *>(data);
  GError *error = nullptr;
  GVariant *value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  PortalCall::State &s = *state;
  s.replied = true;
  if (!value) {
    PortalResponse response;
    response.error = TakeErrorText(error);
    finish(state, std::move(response));
    return;
  }
  const gchar *handle = nullptr;
  g_variant_get(value, "(&o)", &handle);
  // Copied before the unref, as handle points into value. If the Response has already come,
  // finished is set and no new subscription is made; nothing would remove it.
  const std::string path = handle ? handle : s.path;
  g_variant_unref(value);
  // A portal older than handle_token names its own path.
  if (!s.finished && path != s.path) listenAt(state, path);
}

gboolean onAsyncTimeout(gpointer data) {
  const CallState state = *static_cast<CallState *>(data);
  PortalCall::State &s = *state;
  // This source ends here; finish() must not destroy it again.
  g_source_unref(s.timer);
  s.timer = nullptr;
  // Only property() sets valueDone, so it tells the two kinds of call apart.
  if (s.valueDone) {
    g_cancellable_cancel(s.cancellable);
    finishValue(state, nullptr);
    return G_SOURCE_REMOVE;
  }
  // Nobody waits for the answer any longer: withdraw the question.
  closeRequestLater(s);
  g_cancellable_cancel(s.cancellable);
  PortalResponse response;
  response.timedOut = true;
  response.error = "the portal did not answer in time";
  finish(state, std::move(response));
  return G_SOURCE_REMOVE;
}

void onAsyncPropertyReply(GObject *source, GAsyncResult *result, gpointer data) {
  const CallState state = *static_cast<CallState *>(data);
  delete static_cast<CallState *>(data);
  state->replied = true;
  GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (!reply) {
    finishValue(state, nullptr);
    return;
  }
  GVariant *value = nullptr;
  // Unwraps the outer variant: value is the property itself, with a reference of its own that
  // outlasts reply.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  finishValue(state, Variant(value));
}

CallState newState(PortalBus &bus, int timeoutMs) {
  auto state = std::make_shared<PortalCall::State>();
  state->connection = G_DBUS_CONNECTION(g_object_ref(bus.connection()));
  state->context = g_main_context_ref_thread_default();
  // With -1 there is no timer and the call gets G_MAXINT, GDBus's "no timeout"; with 5000 both the
  // timer and the call get 5000 ms.
  if (timeoutMs >= 0) {
    state->timer = g_timeout_source_new(static_cast<guint>(timeoutMs));
    // Below the answer's: a loop that was busy past the time-out takes an
    // answer that came meanwhile before the time-out.
    g_source_set_priority(state->timer, G_PRIORITY_LOW);
    g_source_set_callback(state->timer, &onAsyncTimeout, boxState(state), &freeBoxedState);
    g_source_attach(state->timer, state->context);
  }
  return state;
}

} // namespace

std::unique_ptr<PortalCall> PortalCall::request(PortalBus &bus, const char *interface, const char *method,
                                                std::vector<GVariant *> leading, GVariant *options, int timeoutMs,
                                                Done done) {
  const std::string token = bus.newToken();
  // Sinks the floating reference so that the unref below releases exactly ours. The same token
  // serves requestPath(), which lets the Request's path be known before the portal replies.
  GVariant *parameters = g_variant_ref_sink(RequestArguments(std::move(leading), options, token));

  CallState state = newState(bus, timeoutMs);
  state->done = std::move(done);
  // Listen before calling: the answer may come before the call's reply.
  listenAt(state, bus.requestPath(token));
  g_main_context_push_thread_default(state->context);
  g_dbus_connection_call(state->connection, kPortalBusName, kPortalObjectPath, interface, method, parameters,
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs < 0 ? G_MAXINT : timeoutMs,
                         state->cancellable, &onAsyncRequestReply, boxState(state));
  g_main_context_pop_thread_default(state->context);
  g_variant_unref(parameters);
  return std::unique_ptr<PortalCall>(new PortalCall(std::move(state)));
}

std::unique_ptr<PortalCall> PortalCall::property(PortalBus &bus, const char *interface, const char *property,
                                                 int timeoutMs, ValueDone done) {
  // No listenAt() here: path stays empty and watch 0, so a later cancel() sends no Close.
  CallState state = newState(bus, timeoutMs);
  state->valueDone = std::move(done);
  g_main_context_push_thread_default(state->context);
  g_dbus_connection_call(state->connection, kPortalBusName, kPortalObjectPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                         timeoutMs < 0 ? G_MAXINT : timeoutMs, state->cancellable, &onAsyncPropertyReply,
                         boxState(state));
  g_main_context_pop_thread_default(state->context);
  return std::unique_ptr<PortalCall>(new PortalCall(std::move(state)));
}

PortalCall::~PortalCall() { cancel(); }

void PortalCall::cancel() {
  State &s = *state_;
  // After an answer or a time-out nothing is left to withdraw, so destroying a finished call sends
  // nothing.
  if (s.finished) return;
  s.finished = true;
  s.done = nullptr;
  s.valueDone = nullptr;
  stopListening(s);
  g_cancellable_cancel(s.cancellable);
  closeRequestLater(s);
}

// Already false while the callback runs, and after cancel() as well.
bool PortalCall::pending() const { return !state_->finished; }

// `session` is the session's object path; an empty one, for a session never made, sends nothing.
// No callback is given, so a failure goes unreported.
void CloseSessionLater(GDBusConnection *connection, const std::string &session) {
  if (session.empty()) return;
  g_dbus_connection_call(connection, kPortalBusName, session.c_str(), "org.freedesktop.portal.Session", "Close",
                         nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr, nullptr);
}

} // namespace kit::portal
