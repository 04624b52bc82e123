#include "kit/portal/portal_desktop.h"

#include <mutex>
#include <thread>
#include <utility>

#include "kit/portal/portal_injector.h"

namespace kit::portal {

namespace {

// Asked of the bus, never of the portal (which may hang): the portal runs,
// or the bus starts it on the first call.
bool portalOnBus(GDBusConnection *connection) {
  auto ask = [connection](const char *method, GVariant *args, const GVariantType *type) {
    return g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, args, type, G_DBUS_CALL_FLAGS_NONE, 5000,
                                       nullptr, nullptr);
  };
  bool found = false;
  if (GVariant *owned = ask("NameHasOwner", g_variant_new("(s)", kPortalBusName), G_VARIANT_TYPE("(b)"))) {
    gboolean has = FALSE;
    g_variant_get(owned, "(b)", &has);
    g_variant_unref(owned);
    found = has;
  }
  if (found) return true;
  if (GVariant *names = ask("ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"))) {
    GVariantIter *iter = nullptr;
    const gchar *name = nullptr;
    g_variant_get(names, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &name)) found = found || g_strcmp0(name, kPortalBusName) == 0;
    g_variant_iter_free(iter);
    g_variant_unref(names);
  }
  return found;
}

} // namespace

// PortalPointer::open asks the portal and waits for it: it runs on a thread
// of its own, which the desktop never waits for (closed before it
// answered, the answer is dropped there).
struct PortalDesktop::PointerProbe {
  std::mutex mutex;
  bool answered = false;
  bool abandoned = false;
  std::unique_ptr<PortalPointer> pointer;
};

std::unique_ptr<PortalDesktop> PortalDesktop::open(int keyStepTimeoutMs) {
  auto bus = PortalBus::open();
  if (!bus || !portalOnBus(bus->connection())) return nullptr;
  auto probe = std::make_shared<PointerProbe>();
  std::thread([probe] {
    std::unique_ptr<PortalPointer> pointer = PortalPointer::open();
    std::lock_guard lock(probe->mutex);
    probe->answered = true;
    if (!probe->abandoned) probe->pointer = std::move(pointer);
  }).detach();
  return std::unique_ptr<PortalDesktop>(new PortalDesktop(GlobalShortcuts::open(keyStepTimeoutMs), std::move(probe)));
}

PortalDesktop::~PortalDesktop() {
  if (!pointerProbe_) return; // answered and taken already
  std::unique_ptr<PortalPointer> pointer;
  {
    std::lock_guard lock(pointerProbe_->mutex);
    pointerProbe_->abandoned = true;
    pointer = std::move(pointerProbe_->pointer);
  }
}

bool PortalDesktop::pointerKnown() {
  if (!pointerProbe_) return true;
  {
    std::lock_guard lock(pointerProbe_->mutex);
    if (!pointerProbe_->answered) return false;
    pointer_ = std::move(pointerProbe_->pointer);
  }
  pointerProbe_.reset();
  if (pointer_ && watching_) pointer_->watch(true);
  return true;
}

DesktopReach PortalDesktop::reach() {
  DesktopReach reach;
  // Taken as there until the portal says otherwise.
  reach.pointerVisible = !pointerKnown() || pointer_ != nullptr;
  reach.globalKeys = shortcuts_ && shortcuts_->offer() != GlobalShortcuts::Offer::No;
  return reach;
}

bool PortalDesktop::pointer(Point &pos) { return pointerKnown() && pointer_ && pointer_->pointer(pos); }

void PortalDesktop::watchPointer(bool on) {
  watching_ = on;
  if (pointerKnown() && pointer_) pointer_->watch(on);
}

PointerLoss PortalDesktop::pointerLoss() { return pointer_ ? pointer_->loss() : PointerLoss::NotLost; }

bool PortalDesktop::grabHotKey(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
                               std::function<void()> pressed) {
  return grabHotKeyLater(owner, id, modifiers, key, std::move(pressed), nullptr);
}

bool PortalDesktop::grabHotKeyLater(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
                                    std::function<void()> pressed, std::function<void(HotKeyOutcome)> settled) {
  return shortcuts_ && shortcuts_->grab(owner, id, modifiers, key, std::move(pressed), std::move(settled));
}

void PortalDesktop::ungrabHotKey(const void *owner, std::uint32_t id) {
  if (shortcuts_) shortcuts_->ungrab(owner, id);
}

void PortalDesktop::ungrabAll(const void *owner) {
  if (shortcuts_) shortcuts_->ungrabAll(owner);
}

// The click thread gets a bus connection and main context of its own.
std::unique_ptr<Injector> PortalDesktop::openInjector() { return PortalInjector::open(); }

} // namespace kit::portal
