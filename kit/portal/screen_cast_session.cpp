// The pointer through a screen cast of every monitor with the cursor as
// metadata (GNOME).

#include <gio/gunixfdlist.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/portal/cursor_streams.h"
#include "kit/portal/pointer_worker.h"

namespace kit::portal {

namespace {

constexpr const char *kSession = "org.freedesktop.portal.Session";

constexpr std::uint32_t kSourceMonitor = 1;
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

} // namespace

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

  // A backend that ends closes our session too: that is no user's stop.
  const unsigned backendEndsBefore = bus->backendEnds();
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
  // A close that follows the end of the portal's backend (GNOME's crashed:
  // the portal closes what it made through it) is the desktop failing: the
  // session is set up again.
  if (closed_ && !stop_ && !bus->portalGone() && bus->backendEnds() == backendEndsBefore) {
    latest_->set(State::Stopped);
  }
  closeSession();
}

} // namespace kit::portal
