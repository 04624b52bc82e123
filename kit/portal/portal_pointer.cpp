#include "kit/portal/portal_pointer.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "kit/portal/pointer_worker.h"
#include "kit/portal/portal_request.h"

namespace kit::portal {

namespace {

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

} // namespace

// The owner of `name` on the bus, or empty.
std::string NameOwner(PortalBus &bus, const char *name) {
  Variant reply = bus.invoke("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                             g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), 5000);
  if (!reply) return {};
  const gchar *owner = nullptr;
  g_variant_get(reply.get(), "(&s)", &owner);
  return owner ? owner : "";
}

std::unique_ptr<PortalPointer> PortalPointer::open() {
  auto bus = PortalBus::open();
  if (!bus) return nullptr;
  // KWin offers cursor metadata in its portal but does not fill it in
  // (5.27): its own scripting tells the pointer.
  if (!NameOwner(*bus, kKWinName).empty()) {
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
