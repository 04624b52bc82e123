#include "kit/portal/portal_injector.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <map>
#include <utility>

namespace kit::portal {

namespace {

constexpr const char *kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char *kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char *kSession = "org.freedesktop.portal.Session";

constexpr std::uint32_t kDevicePointer = 2;
constexpr std::uint32_t kSourceMonitor = 1;
constexpr std::uint32_t kPersistUntilRevoked = 2;
constexpr std::int32_t kButtonLeft = 0x110; // BTN_LEFT of linux/input-event-codes.h

// Steps without a dialog answer in well under a second; Start may wait for
// the user. The click thread blocks meanwhile (and a window closed then
// waits for it), so even the user's answer is bounded.
constexpr int kStepTimeoutMs = 20'000;
constexpr int kConsentTimeoutMs = 120'000;

// GNOME 43 drops the first press that follows the pointer's jump to a new
// point (only its release arrives): the motion is still on its way to the
// compositor's input thread when the press overtakes it, and the session
// tells nobody when it has landed. The first press after a jump waits this
// long, once; later presses at the same point go at once.
constexpr std::uint32_t kJumpSettleMs = 120;

void sleepMs(std::uint32_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {}
}

// Each monitor's scale by its place on the desktop, where the compositor
// draws the desktop in logical pixels and each monitor's picture at its
// own scale; empty where it does not (every stream pixel is then a desktop
// pixel).
//
// A monitor stream's `position` and `size` are the monitor's logical
// geometry (mutter 43 hands the portal its logical monitor's layout), but
// its picture, and the absolute motion given for it, are in the stream's
// own pixels: the logical size times the monitor's scale, rounded, when
// mutter lays monitors out logically ("layout-mode" 1, fractional scaling),
// the logical size itself otherwise. The portal tells no scale; mutter's
// DisplayConfig does, on the session bus of a GNOME session. Elsewhere
// (KDE) there is no such service and the stream's size is taken as given.
using Scales = std::map<std::pair<std::int32_t, std::int32_t>, double>;
constexpr std::uint32_t kLogicalLayout = 1;

Scales monitorScales(GDBusConnection *connection) {
  Scales scales;
  GVariant *state = g_dbus_connection_call_sync(
      connection, "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig", "org.gnome.Mutter.DisplayConfig",
      "GetCurrentState", nullptr, G_VARIANT_TYPE("(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
  if (!state) return scales;
  Variant logical(g_variant_get_child_value(state, 2));
  Variant properties(g_variant_get_child_value(state, 3));
  guint32 layout = 0;
  if (!g_variant_lookup(properties.get(), "layout-mode", "u", &layout)) layout = 0;
  for (gsize i = 0; layout == kLogicalLayout && i < g_variant_n_children(logical.get()); ++i) {
    gint32 x = 0, y = 0;
    gdouble scale = 1;
    Variant monitor(g_variant_get_child_value(logical.get(), i));
    g_variant_get_child(monitor.get(), 0, "i", &x);
    g_variant_get_child(monitor.get(), 1, "i", &y);
    g_variant_get_child(monitor.get(), 2, "d", &scale);
    if (scale > 0) scales[{x, y}] = scale;
  }
  g_variant_unref(state);
  return scales;
}

// The monitor streams of Start's results, placed on the desktop. A single
// stream without a position (KDE 5.27 gives none) starts at the origin.
// Several without positions cannot be placed, and are not used: KDE 5.27
// moves the pointer on the last stream's monitor whichever stream is
// named, so a point on any other monitor would be clicked somewhere else.
std::vector<PortalInjector::Stream> readStreams(const PortalResponse &response, const Scales &scales) {
  std::vector<PortalInjector::Stream> streams;
  bool positioned = true;
  for (const PortalStream &s : response.streams()) {
    positioned = s.positioned && positioned;
    if (s.width <= 0 || s.height <= 0) continue;
    const auto scale = scales.find({s.x, s.y});
    const double factor = scale == scales.end() ? 1.0 : scale->second;
    streams.push_back({s.node,
                       {{s.x, s.y, s.x + s.width, s.y + s.height},
                        static_cast<std::int32_t>(std::lround(s.width * factor)),
                        static_cast<std::int32_t>(std::lround(s.height * factor))}});
  }
  if (!positioned && streams.size() > 1) streams.clear();
  return streams;
}

} // namespace

std::unique_ptr<PortalInjector> PortalInjector::open() {
  GMainContext *context = g_main_context_new();
  if (!context) return nullptr;
  auto bus = PortalBus::open(context);
  if (!bus) {
    g_main_context_unref(context);
    return nullptr;
  }
  return std::unique_ptr<PortalInjector>(new PortalInjector(std::move(bus), context));
}

PortalInjector::PortalInjector(std::unique_ptr<PortalBus> bus, GMainContext *context)
    : context_(context), bus_(std::move(bus)) {
  bus_->stopWaitingOn(&interrupted_);
}

PortalInjector::~PortalInjector() {
  closeSession();
  bus_.reset();
  g_main_context_unref(context_);
}

void PortalInjector::interrupt() {
  interrupted_ = true;
  g_main_context_wakeup(context_);
}

void PortalInjector::onSessionClosed(GVariant *, const char *, void *self) {
  static_cast<PortalInjector *>(self)->ended_ = true;
}

void PortalInjector::closeSession() {
  bus_->unsubscribe(closedWatch_);
  closedWatch_ = 0;
  if (!session_.empty() && !ended_) {
    g_dbus_connection_call_sync(bus_->connection(), kPortalBusName, session_.c_str(), kSession, "Close", nullptr,
                                nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  }
  session_.clear();
  streams_.clear();
  moved_ = false;
  placed_ = false;
}

bool PortalInjector::live() {
  if (session_.empty()) return false;
  if (!ended_ && bus_->portalGone()) ended_ = true;
  return !ended_;
}

InputAccess PortalInjector::request() {
  if (live()) return InputAccess::Granted;
  // A session that ended is asked for again, on a fresh connection when
  // the portal itself went away (it may come back by activation).
  closeSession();
  // Only a wake that comes while this asks ends the asking.
  interrupted_ = false;
  if (bus_->portalGone()) {
    auto fresh = PortalBus::open(context_);
    if (!fresh) return InputAccess::Ended;
    bus_ = std::move(fresh);
    bus_->stopWaitingOn(&interrupted_);
  }
  ended_ = false;
  const InputAccess access = startSession();
  if (access != InputAccess::Granted) closeSession();
  return access;
}

InputAccess PortalInjector::startSession() {
  // A failure of the portal itself (none, gone, no answer) is the service
  // not being there; an answer other than "granted" is the user's (or the
  // desktop's policy's) refusal.
  const auto failed = [](const PortalResponse &r) { return !r.granted(); };
  const auto verdict = [](const PortalResponse &r) {
    if (r.portalGone || (!r.timedOut && !r.error.empty())) return InputAccess::Ended;
    return InputAccess::Refused;
  };

  const std::string sessionToken = bus_->newToken();
  PortalResponse created = bus_->request(
      kRemoteDesktop, "CreateSession", {},
      optionsDict({{"session_handle_token", g_variant_new_string(sessionToken.c_str())}}), kStepTimeoutMs);
  if (failed(created)) return verdict(created);
  session_ = created.sessionHandle();
  if (session_.empty()) session_ = bus_->sessionPath(sessionToken);
  closedWatch_ = bus_->subscribe(kSession, "Closed", session_.c_str(), &PortalInjector::onSessionClosed, this);

  GVariantBuilder devices;
  g_variant_builder_init(&devices, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&devices, "{sv}", "types", g_variant_new_uint32(kDevicePointer));
  // Where the portal can keep a grant, the next session of this program
  // comes back without asking; the token lives in memory only.
  Variant version = bus_->property(kRemoteDesktop, "version");
  if (version && g_variant_is_of_type(version.get(), G_VARIANT_TYPE_UINT32) &&
      g_variant_get_uint32(version.get()) >= 2) {
    g_variant_builder_add(&devices, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
    // A token restores once: the next one, if any, comes with Start.
    if (!restoreToken_.empty()) {
      g_variant_builder_add(&devices, "{sv}", "restore_token", g_variant_new_string(restoreToken_.c_str()));
      restoreToken_.clear();
    }
  }
  PortalResponse selected =
      bus_->request(kRemoteDesktop, "SelectDevices", {g_variant_new_object_path(session_.c_str())},
                    g_variant_builder_end(&devices), kStepTimeoutMs);
  if (failed(selected)) return verdict(selected);

  PortalResponse sources = bus_->request(
      kScreenCast, "SelectSources", {g_variant_new_object_path(session_.c_str())},
      optionsDict({{"types", g_variant_new_uint32(kSourceMonitor)}, {"multiple", g_variant_new_boolean(TRUE)}}),
      kStepTimeoutMs);
  if (failed(sources)) return verdict(sources);

  PortalResponse started =
      bus_->request(kRemoteDesktop, "Start", {g_variant_new_object_path(session_.c_str()), g_variant_new_string("")},
                    nullptr, kConsentTimeoutMs);
  if (failed(started)) return verdict(started);
  if (bus_->portalGone() || ended_) return InputAccess::Ended;

  // GNOME grants the session without the pointer when "allow remote
  // interaction" was left unticked: that is a refusal too.
  guint32 granted = 0;
  Variant devicesGiven = started.lookup("devices", G_VARIANT_TYPE_UINT32);
  if (devicesGiven) granted = g_variant_get_uint32(devicesGiven.get());
  streams_ = readStreams(started, monitorScales(bus_->connection()));
  if (!(granted & kDevicePointer) || streams_.empty()) return InputAccess::Refused;
  Variant token = started.lookup("restore_token", G_VARIANT_TYPE_STRING);
  if (token) restoreToken_ = g_variant_get_string(token.get(), nullptr);
  return InputAccess::Granted;
}

InputAccess PortalInjector::access() {
  if (session_.empty()) return ended_ ? InputAccess::Ended : InputAccess::Granted;
  return live() ? InputAccess::Granted : InputAccess::Ended;
}

Rect PortalInjector::screen() {
  if (streams_.empty()) return {0, 0, 0, 0};
  Rect all = streams_.front().place.area;
  for (const Stream &s : streams_) {
    all.left = std::min(all.left, s.place.area.left);
    all.top = std::min(all.top, s.place.area.top);
    all.right = std::max(all.right, s.place.area.right);
    all.bottom = std::max(all.bottom, s.place.area.bottom);
  }
  return all;
}

std::vector<Rect> PortalInjector::monitors() {
  std::vector<Rect> areas;
  for (const Stream &s : streams_) areas.push_back(s.place.area);
  return areas;
}

bool PortalInjector::moveTo(Point to) {
  // Whatever happens here, the next click waits for a move that landed.
  moved_ = false;
  if (!live() || streams_.empty()) return false;
  // Motion is given per monitor: a point on none (in a gap beside a
  // smaller monitor) goes to the nearest pixel of the nearest one.
  const Point pos = NearestOnMonitors(to, monitors());
  const auto holder = std::find_if(streams_.begin(), streams_.end(), [&](const Stream &s) {
    const Rect &a = s.place.area;
    return pos.x >= a.left && pos.x < a.right && pos.y >= a.top && pos.y < a.bottom;
  });
  if (holder == streams_.end()) return false;
  if (!placed_ || pos.x != last_.x || pos.y != last_.y) jumped_ = true;
  const StreamPoint at = ToStream(holder->place, pos);
  const bool sent = bus_->call(kRemoteDesktop, "NotifyPointerMotionAbsolute",
                               g_variant_new("(oa{sv}udd)", session_.c_str(), nullptr, holder->node, at.x, at.y));
  moved_ = sent;
  placed_ = sent;
  last_ = pos;
  return sent;
}

bool PortalInjector::button(bool pressed) {
  return bus_->call(kRemoteDesktop, "NotifyPointerButton",
                    g_variant_new("(oa{sv}iu)", session_.c_str(), nullptr, kButtonLeft, pressed ? 1u : 0u));
}

bool PortalInjector::leftClick() {
  // Never a click where the pointer was not put: not after the session
  // ended, nor after a move that did not land.
  if (!live() || !moved_) return false;
  if (jumped_) {
    sleepMs(kJumpSettleMs);
    jumped_ = false;
    if (!live()) return false;
  }
  const bool down = button(true);
  // The release goes out even when the press did not: no button stays down.
  const bool up = button(false);
  return down && up;
}

void PortalInjector::sleep(std::uint32_t ms) { sleepMs(ms); }

} // namespace kit::portal
