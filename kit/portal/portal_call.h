#pragma once
// Asked of the desktop portals without waiting, for the UI thread.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/portal/portal_request.h"

namespace kit::portal {

// Asked without waiting, for the UI thread: the question goes out, its
// answer comes back through a callback from the main context that was the
// caller's default when it was asked (the UI thread's loop), which no one
// iterates on our behalf and nothing blocks.
class PortalCall {
public:
  using Done = std::function<void(PortalResponse)>;
  using ValueDone = std::function<void(Variant)>;

  // As PortalBus::request: `done` runs once with the Response, or with the
  // error (code kOther, `error` set; `timedOut` once `timeoutMs` passed, the
  // Request then closed). `leading` and `options` are taken.
  static std::unique_ptr<PortalCall> request(PortalBus &bus, const char *interface, const char *method,
                                             std::vector<GVariant *> leading, GVariant *options, int timeoutMs,
                                             Done done);
  // The portal's `property` of `interface`: `done` runs once with its value,
  // or null when it has none, failed or did not answer within `timeoutMs`.
  static std::unique_ptr<PortalCall> property(PortalBus &bus, const char *interface, const char *property,
                                              int timeoutMs, ValueDone done);
  // Withdraws the question (cancel()).
  ~PortalCall();
  PortalCall(const PortalCall &) = delete;
  PortalCall &operator=(const PortalCall &) = delete;

  // The callback never runs from now on; a Request still open is closed.
  void cancel();
  // Asked and not answered yet.
  bool pending() const;

  struct State;

private:
  explicit PortalCall(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Session.Close of a portal session, sent without waiting for the reply.
void CloseSessionLater(GDBusConnection *connection, const std::string &session);

} // namespace kit::portal
