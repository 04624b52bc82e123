#pragma once
// A connection of its own to a wlroots compositor: the globals Pelorin uses
// (the virtual-pointer manager, the outputs) and the outputs' layout in
// logical pixels, the coordinates the compositor's pointer moves in.

#include <memory>

#include "kit/platform.h"

struct wl_display;
struct zwlr_virtual_pointer_manager_v1;

namespace kit::wayland {

class WlrOutputs {
public:
  // Connects to the display named by WAYLAND_DISPLAY and reads its globals
  // and outputs; nullptr when there is no display.
  static std::unique_ptr<WlrOutputs> open();
  ~WlrOutputs();
  WlrOutputs(const WlrOutputs &) = delete;
  WlrOutputs &operator=(const WlrOutputs &) = delete;

  wl_display *display() const;
  // Null when the compositor offers no virtual pointer.
  zwlr_virtual_pointer_manager_v1 *pointerManager() const;
  // Reads what the compositor sent meanwhile (outputs come and go) without
  // waiting; false once the connection is lost or broken.
  bool update();
  // Sends what is queued; false once the connection is lost or broken.
  bool flush();
  bool roundtrip();
  bool alive() const;
  // The bounding box of every output, in logical pixels (right and bottom
  // exclusive); empty without outputs.
  Rect layout() const;

  struct State;

private:
  explicit WlrOutputs(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

} // namespace kit::wayland
