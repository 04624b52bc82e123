#include "kit/portal/portal_injector.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "kit/portal/display_layout.h"
#include "kit/portal/restore_token.h"

namespace kit::portal {

namespace {

constexpr const char *kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char *kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char *kSession = "org.freedesktop.portal.Session";
constexpr const char *kKdeBackend = "org.freedesktop.impl.portal.desktop.kde";

constexpr std::uint32_t kDevicePointer = 2;
constexpr std::uint32_t kSourceMonitor = 1;
constexpr std::uint32_t kPersistUntilRevoked = 2;
// BTN_LEFT, BTN_RIGHT and BTN_MIDDLE of linux/input-event-codes.h.
constexpr std::int32_t kButtonLeft = 0x110;
constexpr std::int32_t kButtonRight = 0x111;
constexpr std::int32_t kButtonMiddle = 0x112;

// Steps without a dialog answer in well under a second. Start waits for
// the user as long as the dialog is up: the portal may end it, we do not.
// Stopping or closing ends any wait at once (interrupt()).
constexpr int kStepTimeoutMs = 20'000;
constexpr int kConsentTimeoutMs = -1;
// A pointer event is answered at once; a hung portal is given the bus's
// usual time, and a stop cuts it at once.
constexpr int kEventTimeoutMs = 25'000;

// A portal that failed (GNOME's backend crashed and is being started again
// by the bus, and answers "No such interface" meanwhile) is asked again
// with a new session, after a pause that doubles: four times within about
// two seconds. Only such a failure: a question left unanswered, or ended
// by the portal's own time-out, is not asked again (the dialog would come
// back).
constexpr int kAttempts = 4;
constexpr int kFirstPauseMs = 200;

// GNOME 43 drops the first press that follows the pointer's jump to a new
// point (only its release arrives): the motion is still on its way to the
// compositor's input thread when the press overtakes it, and the session
// tells nobody when it has landed. The first press after a jump waits this
// long, once; later presses at the same point go at once. GNOME 48 takes
// the first motion of a new session (and the first after a consent dialog
// closed) as where the pointer starts: no window gets the pointer until the
// next motion, and presses until then reach none. So the jump's motion is
// sent again, to where the pointer is, before that press.
constexpr std::uint32_t kJumpSettleMs = 120;

void sleepMs(std::uint32_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {}
}

} // namespace

std::unique_ptr<PortalInjector> PortalInjector::open(std::shared_ptr<const ParentWindow> parent) {
  GMainContext *context = g_main_context_new();
  if (!context) return nullptr;
  auto bus = PortalBus::open(context);
  if (!bus) {
    g_main_context_unref(context);
    return nullptr;
  }
  return std::unique_ptr<PortalInjector>(new PortalInjector(std::move(bus), context, std::move(parent)));
}

PortalInjector::PortalInjector(std::unique_ptr<PortalBus> bus, GMainContext *context,
                               std::shared_ptr<const ParentWindow> parent)
    : context_(context), cancel_(g_cancellable_new()), parent_(std::move(parent)), bus_(std::move(bus)) {
  bus_->stopWaitingOn(&interrupted_, cancel_);
}

PortalInjector::~PortalInjector() {
  // Nothing here waits for the portal: the session's Close is only sent.
  closeSession();
  bus_.reset();
  g_object_unref(cancel_);
  g_main_context_unref(context_);
}

void PortalInjector::interrupt() {
  interrupted_ = true;
  g_cancellable_cancel(cancel_);
  g_main_context_wakeup(context_);
}

void PortalInjector::rearm() {
  // Cleared in this order: an interrupt meanwhile leaves the flag set, and
  // the flag alone ends the waits that follow.
  g_cancellable_reset(cancel_);
  interrupted_ = false;
}

bool PortalInjector::interrupted() const { return interrupted_ || g_cancellable_is_cancelled(cancel_); }

void PortalInjector::onSessionClosed(GVariant *, const char *, void *self) {
  static_cast<PortalInjector *>(self)->ended_ = true;
}

void PortalInjector::closeSession() {
  bus_->unsubscribe(closedWatch_);
  closedWatch_ = 0;
  if (!session_.empty() && !ended_) bus_->send(session_.c_str(), kSession, "Close");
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
  // A stop that came before this (since the start began, see rearm())
  // ends it before anything is asked.
  failure_.clear();
  failureKind_ = InputFailure::Unknown;
  if (interrupted()) return InputAccess::Refused;
  if (live()) return InputAccess::Granted;
  for (int attempt = 1;; ++attempt) {
    // A session that ended, or failed, is asked for again, on a fresh
    // connection when the portal itself went away (it may come back by
    // activation).
    closeSession();
    InputAccess access = InputAccess::Failed;
    if (bus_->portalGone()) {
      if (auto fresh = PortalBus::open(context_)) {
        bus_ = std::move(fresh);
        bus_->stopWaitingOn(&interrupted_, cancel_);
      }
    }
    if (bus_->portalGone()) {
      failure_ = "the portal went away";
    } else {
      ended_ = false;
      retry_ = false;
      access = startSession();
    }
    if (access == InputAccess::Granted && !interrupted()) {
      failure_.clear();
      return access;
    }
    closeSession();
    if (interrupted()) return InputAccess::Refused;
    if (access == InputAccess::Refused) {
      // The user said no: a grant kept before is not to be used again.
      ForgetRestoreToken();
      return access;
    }
    // A failure the portal's answer explains is not asked again.
    const bool again = retry_ || bus_->portalGone();
    if (!again || failureKind_ != InputFailure::Unknown || attempt == kAttempts ||
        !bus_->rest(kFirstPauseMs << (attempt - 1))) {
      return interrupted() ? InputAccess::Refused : InputAccess::Failed;
    }
  }
}

InputAccess PortalInjector::startSession() {
  // Response 1 is the user's (or the desktop's policy's) refusal; anything
  // else that is not a grant (response 2, an error, no answer, the portal
  // gone) is a failure, told in the portal's words.
  const auto verdict = [this](const PortalResponse &r, const char *step) {
    if (r.code == PortalResponse::kCancelled) return InputAccess::Refused;
    failure_ =
        !r.error.empty() ? r.error : std::string(step) + " failed (the portal answered " + std::to_string(r.code) + ")";
    // A backend's failure (its answer 2, an error such as "No such
    // interface" from one being started again, the portal gone) is asked
    // again; a question nobody answered in time is not.
    retry_ = !r.timedOut && !r.portalTimedOut && !r.interrupted;
    if (r.portalTimedOut) failureKind_ = InputFailure::ConsentTimedOut;
    return InputAccess::Failed;
  };

  const std::string sessionToken = bus_->newToken();
  PortalResponse created = bus_->request(
      kRemoteDesktop, "CreateSession", {},
      optionsDict({{"session_handle_token", g_variant_new_string(sessionToken.c_str())}}), kStepTimeoutMs);
  // KDE's portal puts the pointer on a point only through a screen cast of
  // KWin's, which KWin makes only while it composites with OpenGL. Without
  // it the portal answers 2, at CreateSession where KWin's screen-cast
  // plugin is missing (zkde_screencast_unstable_v1 not offered), at Start
  // where KWin draws with QPainter ("OpenGL compositing is required for
  // screencasting"); asking again changes nothing.
  const auto kdeCannotCast = [this](const PortalResponse &r) {
    if (r.code == PortalResponse::kOther && r.error.empty() && bus_->nameOwned(kKdeBackend)) {
      failureKind_ = InputFailure::NoScreenSharing;
    }
  };
  if (!created.granted()) {
    kdeCannotCast(created);
    return verdict(created, "CreateSession");
  }
  session_ = created.sessionHandle();
  if (session_.empty()) session_ = bus_->sessionPath(sessionToken);
  closedWatch_ = bus_->subscribe(kSession, "Closed", session_.c_str(), &PortalInjector::onSessionClosed, this);

  GVariantBuilder devices;
  g_variant_builder_init(&devices, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&devices, "{sv}", "types", g_variant_new_uint32(kDevicePointer));
  // Where the portal can keep a grant, the next launch of this program
  // comes back without asking, with the token the last grant gave. Asked
  // here only: the screen cast of a remote desktop session persists with
  // it and takes no persist_mode of its own.
  Variant version = bus_->property(kRemoteDesktop, "version");
  const bool keeps =
      version && g_variant_is_of_type(version.get(), G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(version.get()) >= 2;
  const std::string kept = keeps ? ReadRestoreToken() : std::string();
  if (keeps) {
    g_variant_builder_add(&devices, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
    if (!kept.empty()) g_variant_builder_add(&devices, "{sv}", "restore_token", g_variant_new_string(kept.c_str()));
  }
  PortalResponse selected =
      bus_->request(kRemoteDesktop, "SelectDevices", {g_variant_new_object_path(session_.c_str())},
                    g_variant_builder_end(&devices), kStepTimeoutMs);
  if (!selected.granted()) return verdict(selected, "SelectDevices");

  PortalResponse sources = bus_->request(
      kScreenCast, "SelectSources", {g_variant_new_object_path(session_.c_str())},
      optionsDict({{"types", g_variant_new_uint32(kSourceMonitor)}, {"multiple", g_variant_new_boolean(TRUE)}}),
      kStepTimeoutMs);
  if (!sources.granted()) return verdict(sources, "SelectSources");

  const std::string parent = parent_ ? parent_->get() : std::string();
  PortalResponse started = bus_->request(
      kRemoteDesktop, "Start", {g_variant_new_object_path(session_.c_str()), g_variant_new_string(parent.c_str())},
      nullptr, kConsentTimeoutMs);
  if (!started.granted()) {
    // A kept grant that brought no session is not offered again: the next
    // try asks the user. A stop is no verdict on it (an unknown token costs
    // nothing, a dropped one a dialog).
    if (!kept.empty() && !interrupted()) ForgetRestoreToken();
    kdeCannotCast(started);
    return verdict(started, "Start");
  }
  if (bus_->portalGone() || ended_) {
    // The backend went (or ended the session) as it granted it: a failure.
    failure_ = bus_->portalGone() ? "the portal went away" : "the portal closed the session";
    retry_ = true;
    return InputAccess::Failed;
  }

  // GNOME grants the session without the pointer when "allow remote
  // interaction" was left unticked: that is a refusal too.
  guint32 granted = 0;
  Variant devicesGiven = started.lookup("devices", G_VARIANT_TYPE_UINT32);
  if (devicesGiven) granted = g_variant_get_uint32(devicesGiven.get());
  streams_ = PlaceStreams(started, MonitorScales(*bus_));
  if (!(granted & kDevicePointer) || streams_.empty()) return InputAccess::Refused;
  // A token restores once: the one given now replaces it, or none is kept.
  Variant token = started.lookup("restore_token", G_VARIANT_TYPE_STRING);
  if (token) {
    KeepRestoreToken(g_variant_get_string(token.get(), nullptr));
  } else if (keeps) {
    ForgetRestoreToken();
  }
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
  lastNode_ = holder->node;
  lastAt_ = at;
  const bool sent = motion();
  moved_ = sent;
  placed_ = sent;
  last_ = pos;
  return sent;
}

bool PortalInjector::motion() {
  // Cut by a stop, as every call here: nothing after a stop waits for the portal.
  return bus_->call(kRemoteDesktop, "NotifyPointerMotionAbsolute",
                    g_variant_new("(oa{sv}udd)", session_.c_str(), nullptr, lastNode_, lastAt_.x, lastAt_.y), nullptr,
                    kEventTimeoutMs);
}

bool PortalInjector::button(MouseButton which, bool pressed) {
  const std::int32_t code = which == MouseButton::Right    ? kButtonRight
                            : which == MouseButton::Middle ? kButtonMiddle
                                                           : kButtonLeft;
  GVariant *parameters = g_variant_new("(oa{sv}iu)", session_.c_str(), nullptr, code, pressed ? 1u : 0u);
  if (!pressed && interrupted()) {
    // A release after a stop still goes out (no button stays down), and
    // nothing waits for its answer.
    bus_->send(kPortalObjectPath, kRemoteDesktop, "NotifyPointerButton", parameters);
    return true;
  }
  return bus_->call(kRemoteDesktop, "NotifyPointerButton", parameters, nullptr, kEventTimeoutMs);
}

bool PortalInjector::readyToClick() {
  // Never a click where the pointer was not put: not after the session
  // ended, nor after a move that did not land.
  if (!live() || !moved_) return false;
  if (jumped_) {
    sleepMs(kJumpSettleMs);
    jumped_ = false;
    if (!live() || !motion()) return false;
  }
  return true;
}

bool PortalInjector::click(MouseButton which) {
  if (!readyToClick()) return false;
  const bool down = button(which, true);
  // The release goes out even when the press did not: no button stays down.
  const bool up = button(which, false);
  return down && up;
}

bool PortalInjector::press(MouseButton which) { return readyToClick() && button(which, true); }

// Sent whenever the session lives: a button pressed before a move that
// failed since is still let go.
bool PortalInjector::release(MouseButton which) { return live() && button(which, false); }

void PortalInjector::sleep(std::uint32_t ms) { sleepMs(ms); }

} // namespace kit::portal
