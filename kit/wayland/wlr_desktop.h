#pragma once
// The desktop of a wlroots compositor (sway, river, labwc, Hyprland) to a
// native Wayland client: clicks through a virtual pointer of our own; the
// pointer seen while tracking by clear layer-shell surfaces over every
// output, which also take the keyboard: Enter (the point-fixing key) and a
// left click on them fix the point. The program's own windows are ordinary
// toplevels that the compositor places, tiles and lists as any other.
// There are no other system-wide keys: the user binds `pelorin --stop` in
// the compositor, which sway lets us read over its IPC socket.

#include <memory>
#include <vector>

#include "kit/linux/desktop.h"

namespace kit::wayland {

class WlrDesktop final : public linuxos::Desktop {
public:
  // On GDK's Wayland display: nullptr when the compositor offers no virtual
  // pointer (not a wlroots desktop).
  static std::unique_ptr<WlrDesktop> open();
  ~WlrDesktop() override;
  WlrDesktop(const WlrDesktop &) = delete;
  WlrDesktop &operator=(const WlrDesktop &) = delete;

  DesktopReach reach() override;
  bool pointer(Point &pos) override;
  void watchPointer(bool on) override;
  // Only Enter without modifiers is taken, and it works only on the
  // overlays, that is while the pointer is watched.
  bool grabHotKey(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
                  std::function<void()> pressed) override;
  void ungrabHotKey(const void *owner, std::uint32_t id) override;
  void ungrabAll(const void *owner) override;
  std::unique_ptr<Injector> openInjector() override;
  void windowMade(void *window) override;

  struct State;

private:
  explicit WlrDesktop(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

} // namespace kit::wayland
