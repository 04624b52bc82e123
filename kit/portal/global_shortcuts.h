#pragma once
// System-wide keys through the GlobalShortcuts portal (KDE Plasma 5.27+,
// GNOME 48+), for the UI thread. Each key taken is a shortcut session of
// its own, so one key can be given back (its session closed) while the
// other stays. The desktop may let the user bind another key to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/portal/portal_request.h"

namespace kit::portal {

class GlobalShortcuts {
public:
  // nullptr without a session bus or without the portal.
  static std::unique_ptr<GlobalShortcuts> open();
  ~GlobalShortcuts();
  GlobalShortcuts(const GlobalShortcuts &) = delete;
  GlobalShortcuts &operator=(const GlobalShortcuts &) = delete;

  // As linuxos::Desktop::grabHotKey: `pressed` runs from the UI thread's
  // main loop on each activation. False for a key the portal cannot be
  // offered, or when the portal refused.
  bool grab(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
            std::function<void()> pressed);
  void ungrab(const void *owner, std::uint32_t id);
  void ungrabAll(const void *owner);

  // The portal's trigger text for a Windows hot key ("Return", "CTRL+a"),
  // empty when it has none here.
  static std::string Trigger(std::uint32_t modifiers, std::uint32_t key);

private:
  struct Grab {
    const void *owner;
    std::uint32_t id;
    std::string session;
    unsigned activated = 0;
    std::function<void()> pressed;
    // Cleared when the key is given back: an activation already queued on
    // the loop then does nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  };
  explicit GlobalShortcuts(std::unique_ptr<PortalBus> bus);
  void release(Grab &grab);
  static void onActivated(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                          GVariant *parameters, gpointer data);

  std::unique_ptr<PortalBus> bus_;
  std::vector<std::unique_ptr<Grab>> grabs_;
};

} // namespace kit::portal
