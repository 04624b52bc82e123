#pragma once
// The desktop of a wlroots compositor (sway, river, labwc, Hyprland) to a
// native Wayland client: clicks through a virtual pointer of our own; the
// pointer seen while tracking by transparent layer-shell surfaces that
// cover each output except the program's own windows; no system-wide keys
// (the user binds `pelorin --fix` / `--stop` in the compositor).
//
// A client can neither place its windows nor learn where they are, so the
// program's windows are layer-shell surfaces too, placed by us (centred on
// their output): the pointer over one of them is its origin plus the
// pointer's position in it, and the overlays let input through there.

#include <memory>
#include <vector>

#include "kit/linux/desktop.h"

typedef struct _GtkWidget GtkWidget;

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
  bool grabHotKey(const void *, std::uint32_t, std::uint32_t, std::uint32_t, std::function<void()>) override {
    return false;
  }
  void ungrabHotKey(const void *, std::uint32_t) override {}
  void ungrabAll(const void *) override {}
  std::unique_ptr<Injector> openInjector() override;
  void windowMade(void *window) override;

  struct State;

private:
  explicit WlrDesktop(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

} // namespace kit::wayland
