/*
 * Keeps a private Wayland connection and, from the events it brings, the virtual-pointer manager
 * and a record of each output's place and size. open() starts the registry listener, whose
 * callbacks bind the globals and attach further listeners that write into the shared State. Later
 * events reach the same records when update() or roundtrip() dispatches them, on the calling
 * thread and without locks. layout() reads only what is stored, so a caller that wants the current
 * layout calls update() first.
 */
#include "kit/wayland/wlr_outputs.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <list>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace kit::wayland {

namespace {

// One output: where it sits in the layout. xdg-output tells its logical
// place and size; without it, wl_output's position and mode over its scale.
struct Output {
  WlrOutputs::State *owner = nullptr;
  // The registry's number for this global, the only thing globalRemoved is given to find the
  // record by.
  std::uint32_t name = 0;
  wl_output *output = nullptr;
  zxdg_output_v1 *xdg = nullptr;
  // scale starts at 1 because layout() divides by it, perhaps before a scale event has come.
  std::int32_t x = 0, y = 0, modeWidth = 0, modeHeight = 0, scale = 1;
  std::int32_t logicalX = 0, logicalY = 0, logicalWidth = 0, logicalHeight = 0;
  // Set by the first xdg size event; until then layout() works from the wl_output values.
  bool logical = false;
};

} // namespace

struct WlrOutputs::State {
  wl_display *display = nullptr;
  wl_registry *registry = nullptr;
  zwlr_virtual_pointer_manager_v1 *pointerManager = nullptr;
  zxdg_output_manager_v1 *xdgManager = nullptr;
  std::list<Output> outputs; // stable addresses: listeners hold them

  void watchXdg(Output &o);
};

namespace {

void outputGeometry(void *data, wl_output *, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                    const char *, const char *, std::int32_t) {
  auto &o = *static_cast<Output *>(data);
  o.x = x;
  o.y = y;
}

void outputMode(void *data, wl_output *, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
  auto &o = *static_cast<Output *>(data);
  // An output may list several modes; only the one in use counts for the layout.
  if (flags & WL_OUTPUT_MODE_CURRENT) {
    o.modeWidth = width;
    o.modeHeight = height;
  }
}

void outputDone(void *, wl_output *) {}

void outputScale(void *data, wl_output *, std::int32_t factor) {
  static_cast<Output *>(data)->scale = std::max(1, factor);
}

// Both events belong to wl_output version 4 and the bind asks for at most 2, so these entries
// merely fill the table.
void outputName(void *, wl_output *, const char *) {}
void outputDescription(void *, wl_output *, const char *) {}

const wl_output_listener kOutputListener = {outputGeometry, outputMode,        outputDone,
                                            outputScale,    outputName,        outputDescription};

void xdgPosition(void *data, zxdg_output_v1 *, std::int32_t x, std::int32_t y) {
  auto &o = *static_cast<Output *>(data);
  o.logicalX = x;
  o.logicalY = y;
}

void xdgSize(void *data, zxdg_output_v1 *, std::int32_t width, std::int32_t height) {
  auto &o = *static_cast<Output *>(data);
  o.logicalWidth = width;
  o.logicalHeight = height;
  o.logical = true;
}

void xdgDone(void *, zxdg_output_v1 *) {}
// xdg-output version 2 does send these events, and libwayland aborts on a null listener entry, so
// the empty handlers have to stay.
void xdgName(void *, zxdg_output_v1 *, const char *) {}
void xdgDescription(void *, zxdg_output_v1 *, const char *) {}

const zxdg_output_v1_listener kXdgListener = {xdgPosition, xdgSize, xdgDone, xdgName, xdgDescription};

void globalAdded(void *data, wl_registry *registry, std::uint32_t name, const char *interface, std::uint32_t version) {
  auto &s = *static_cast<WlrOutputs::State *>(data);
  if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0 && !s.pointerManager) {
    s.pointerManager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !s.xdgManager) {
    s.xdgManager = static_cast<zxdg_output_manager_v1 *>(
        wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
    // Outputs announced before this manager could not get their xdg object then, so they get it
    // now; later ones get it as they are added.
    for (Output &o : s.outputs) s.watchXdg(o);
  } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    // The record goes into the list before the listener is attached, since the listener keeps its
    // final address.
    Output &o = s.outputs.emplace_back();
    o.owner = &s;
    o.name = name;
    o.output = static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
    wl_output_add_listener(o.output, &kOutputListener, &o);
    s.watchXdg(o);
  }
}

void globalRemoved(void *data, wl_registry *, std::uint32_t name) {
  auto &s = *static_cast<WlrOutputs::State *>(data);
  // The name may belong to a global that is not an output; then nothing matches and the list stays
  // as it is.
  s.outputs.remove_if([name](Output &o) {
    if (o.name != name) return false;
    if (o.xdg) zxdg_output_v1_destroy(o.xdg);
    wl_output_destroy(o.output);
    return true;
  });
}

const wl_registry_listener kRegistryListener = {globalAdded, globalRemoved};

} // namespace

void WlrOutputs::State::watchXdg(Output &o) {
  // Called from both sides, so globals may arrive in either order; the second test keeps an output
  // from getting two xdg objects.
  if (!xdgManager || o.xdg) return;
  o.xdg = zxdg_output_manager_v1_get_xdg_output(xdgManager, o.output);
  zxdg_output_v1_add_listener(o.xdg, &kXdgListener, &o);
}

std::unique_ptr<WlrOutputs> WlrOutputs::open() {
  wl_display *display = wl_display_connect(nullptr);
  if (!display) return nullptr;
  auto state = std::make_unique<State>();
  state->display = display;
  // From here the destructor owns the connection, so each early return below also disconnects.
  // State lives on the heap, which keeps the pointer given to the listeners valid.
  std::unique_ptr<WlrOutputs> outputs(new WlrOutputs(std::move(state)));
  State &s = *outputs->state_;
  s.registry = wl_display_get_registry(display);
  if (!s.registry) return nullptr;
  wl_registry_add_listener(s.registry, &kRegistryListener, &s);
  // The globals, then each output's events, then their xdg-output events.
  for (int i = 0; i < 3; ++i) {
    if (!outputs->roundtrip()) return nullptr;
  }
  return outputs;
}

WlrOutputs::WlrOutputs(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Proxies go first and the connection last, because destroying a proxy still uses its display.
WlrOutputs::~WlrOutputs() {
  State &s = *state_;
  for (Output &o : s.outputs) {
    if (o.xdg) zxdg_output_v1_destroy(o.xdg);
    wl_output_destroy(o.output);
  }
  if (s.xdgManager) zxdg_output_manager_v1_destroy(s.xdgManager);
  if (s.pointerManager) zwlr_virtual_pointer_manager_v1_destroy(s.pointerManager);
  if (s.registry) wl_registry_destroy(s.registry);
  wl_display_disconnect(s.display);
}

wl_display *WlrOutputs::display() const { return state_->display; }

zwlr_virtual_pointer_manager_v1 *WlrOutputs::pointerManager() const { return state_->pointerManager; }

bool WlrOutputs::alive() const { return wl_display_get_error(state_->display) == 0; }

bool WlrOutputs::flush() {
  wl_display *d = state_->display;
  while (wl_display_flush(d) < 0) {
    if (errno != EAGAIN) return false;
    // The socket is full: wait until the compositor has read some.
    pollfd p{wl_display_get_fd(d), POLLOUT, 0};
    // The wait is at most 1000 ms a turn; no room by then, or a failed poll, gives false.
    if (poll(&p, 1, 1000) <= 0) return false;
  }
  return alive();
}

bool WlrOutputs::update() {
  wl_display *d = state_->display;
  // A nonzero result means events are still queued, and they must be dispatched before a read can
  // be announced. Once it gives 0, each path has to end in read_events or cancel_read, or other
  // readers of this display would block.
  while (wl_display_prepare_read(d) != 0) {
    if (wl_display_dispatch_pending(d) < 0) return false;
  }
  if (!flush()) {
    wl_display_cancel_read(d);
    return false;
  }
  pollfd p{wl_display_get_fd(d), POLLIN, 0};
  // A timeout of 0 only asks whether data is there, so this never waits for the compositor to send
  // something.
  const int ready = poll(&p, 1, 0);
  if (ready > 0) {
    if (wl_display_read_events(d) < 0) return false;
  } else {
    wl_display_cancel_read(d);
    // A signal during poll is no connection error; update() goes on as if nothing had arrived.
    if (ready < 0 && errno != EINTR) return false;
  }
  // read_events only queues what it read; the listeners that change State run here.
  return wl_display_dispatch_pending(d) >= 0 && alive();
}

// Blocks until the compositor has handled all requests sent before it, and runs listeners for the
// events that arrive meanwhile.
bool WlrOutputs::roundtrip() { return wl_display_roundtrip(state_->display) >= 0 && alive(); }

Rect WlrOutputs::layout() const {
  bool any = false;
  Rect box;
  for (const Output &o : state_->outputs) {
    const std::int32_t x = o.logical ? o.logicalX : o.x;
    const std::int32_t y = o.logical ? o.logicalY : o.y;
    // Without xdg-output a 3840x2160 mode at scale 2 counts as 1920x1080.
    const std::int32_t w = o.logical ? o.logicalWidth : o.modeWidth / o.scale;
    const std::int32_t h = o.logical ? o.logicalHeight : o.modeHeight / o.scale;
    // An output whose size is not known yet has 0 here and must not stretch the box.
    if (w <= 0 || h <= 0) continue;
    // The first usable output sets the box outright, so the default Rect's corner is not merged
    // in.
    if (!any) {
      box = {x, y, x + w, y + h};
      any = true;
    } else {
      // With 1920x1080 at (0, 0) and 1280x1024 at (1920, 0) the box becomes {0, 0, 3200, 1080}.
      // Positions may be negative, so left and top need not be 0.
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + w), std::max(box.bottom, y + h)};
    }
  }
  return box;
}

} // namespace kit::wayland
