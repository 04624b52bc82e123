#include "kit/x11/x11_desktop.h"

#include "kit/x11/x11_injector.h"

namespace kit::x11 {

std::unique_ptr<X11Desktop> X11Desktop::open() {
  auto session = X11Session::open();
  if (!session) return nullptr;
  return std::make_unique<X11Desktop>(std::move(session));
}

bool X11Desktop::grabHotKey(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
                            std::function<void()> pressed) {
  return session_->grabHotKey(owner, id, modifiers, key, std::move(pressed));
}

// The clicks get a display connection of their own: no lock is shared with
// the UI thread's.
std::unique_ptr<Injector> X11Desktop::openInjector() { return X11Injector::open(); }

} // namespace kit::x11
