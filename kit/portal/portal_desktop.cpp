#include "kit/portal/portal_desktop.h"

#include "kit/portal/portal_injector.h"

namespace kit::portal {

std::unique_ptr<PortalDesktop> PortalDesktop::open() {
  auto bus = PortalBus::open();
  if (!bus || !bus->property("org.freedesktop.portal.RemoteDesktop", "version")) return nullptr;
  return std::unique_ptr<PortalDesktop>(new PortalDesktop(GlobalShortcuts::open(), PortalPointer::open()));
}

DesktopReach PortalDesktop::reach() {
  DesktopReach reach;
  reach.pointerVisible = pointer_ != nullptr;
  reach.globalKeys = shortcuts_ != nullptr;
  return reach;
}

bool PortalDesktop::pointer(Point &pos) { return pointer_ && pointer_->pointer(pos); }

void PortalDesktop::watchPointer(bool on) {
  if (pointer_) pointer_->watch(on);
}

PointerLoss PortalDesktop::pointerLoss() { return pointer_ ? pointer_->loss() : PointerLoss::NotLost; }

bool PortalDesktop::grabHotKey(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
                               std::function<void()> pressed) {
  return shortcuts_ && shortcuts_->grab(owner, id, modifiers, key, std::move(pressed));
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
