#include "kit/wayland/wlr_desktop.h"

#include <gdk/gdkwayland.h>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>
#include <wayland-client.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "kit/linux/bound_commands.h"
#include "kit/wayland/sway_ipc.h"
#include "kit/wayland/wlr_injector.h"
#include "kit/wayland/wlr_outputs.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace kit::wayland {

namespace {

// Moves by nothing after overlays were shown, one per read of the pointer
// (the window reads it every 100 ms), until an overlay has the pointer.
constexpr int kNudges = 20;

// A clear surface over one output that sees the pointer anywhere on it and
// takes the keyboard. It holds a reference to its window and its monitor:
// the compositor may close the surface (its output went) and the toolkit
// drop the monitor at any time, and both are still looked at afterwards.
struct Overlay {
  WlrDesktop::State *owner = nullptr;
  GtkWidget *window = nullptr;
  GdkMonitor *monitor = nullptr;
  bool destroyed = false; // the window is gone; only the reference is left
  // Its output's place in the layout, as xdg-output tells it on the
  // toolkit's own connection (the toolkit's monitor may not know it for an
  // output plugged in after start-up).
  zxdg_output_v1 *xdg = nullptr;
  bool placed = false;
  std::int32_t x = 0, y = 0;
};

// One of the program's boxes, while it is on screen: the overlays step
// aside meanwhile, so the box can be read and answered.
struct OwnBox {
  GtkWidget *window = nullptr;
};

} // namespace

struct WlrDesktop::State {
  bool layerShell = false;
  bool watching = false;
  bool known = false;
  Point last;
  std::vector<std::unique_ptr<Overlay>> overlays;
  std::vector<OwnBox> boxes;
  gulong monitorAdded = 0;
  guint pendingUpdate = 0;
  // xdg-output on the toolkit's connection, in a queue of our own.
  wl_display *wlDisplay = nullptr;
  wl_event_queue *queue = nullptr;
  wl_display *wrapper = nullptr;
  wl_registry *registry = nullptr;
  zxdg_output_manager_v1 *xdgManager = nullptr;
  // A move by nothing, for overlays that do not know yet where the
  // pointer is (see nudge()).
  zwlr_virtual_pointer_manager_v1 *pointerManager = nullptr;
  zwlr_virtual_pointer_v1 *nudger = nullptr;
  int nudgesLeft = 0;

  // The Enter key of the window that fixes the point: pressed on an
  // overlay, or a left click there.
  const void *fixOwner = nullptr;
  std::uint32_t fixId = 0;
  std::function<void()> fixPressed;
  bool fixHeld = false; // auto-repeat is not a new press

  bool overlaysWanted() const {
    return watching &&
           std::none_of(boxes.begin(), boxes.end(), [](const OwnBox &b) { return gtk_widget_get_mapped(b.window); });
  }
  void update();
  void addOverlay(GdkMonitor *monitor);
  void dropOverlay(Overlay *overlay);
  void dropOverlays();
  void dropBox(GtkWidget *window);
  void pressFix();
  void openXdgOutputs();
  void closeXdgOutputs();
  GdkRectangle origin(Overlay &o);
  void nudge();
};

namespace {

void releaseOverlay(Overlay &o) {
  if (o.xdg) zxdg_output_v1_destroy(o.xdg);
  g_signal_handlers_disconnect_by_data(o.monitor, &o);
  g_signal_handlers_disconnect_by_data(o.window, &o);
  if (!o.destroyed) gtk_widget_destroy(o.window);
  g_object_unref(o.window);
  g_object_unref(o.monitor);
}

void xdgPosition(void *data, zxdg_output_v1 *, std::int32_t x, std::int32_t y) {
  auto &o = *static_cast<Overlay *>(data);
  o.x = x;
  o.y = y;
  o.placed = true;
}
void xdgSize(void *, zxdg_output_v1 *, std::int32_t, std::int32_t) {}
void xdgDone(void *, zxdg_output_v1 *) {}
void xdgName(void *, zxdg_output_v1 *, const char *) {}
void xdgDescription(void *, zxdg_output_v1 *, const char *) {}
const zxdg_output_v1_listener kXdgListener = {xdgPosition, xdgSize, xdgDone, xdgName, xdgDescription};

void globalAdded(void *data, wl_registry *registry, std::uint32_t name, const char *interface, std::uint32_t version) {
  auto &s = *static_cast<WlrDesktop::State *>(data);
  if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !s.xdgManager) {
    s.xdgManager = static_cast<zxdg_output_manager_v1 *>(
        wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
  } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0 && !s.pointerManager) {
    s.pointerManager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  }
}
void globalRemoved(void *, wl_registry *, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {globalAdded, globalRemoved};

gboolean onOverlayDraw(GtkWidget *, cairo_t *cr, gpointer) {
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

// Closed by the compositor (its output went away) or by anyone else.
void onOverlayDestroy(GtkWidget *, gpointer data) {
  auto *o = static_cast<Overlay *>(data);
  o->destroyed = true;
  o->owner->dropOverlay(o);
}

void onMonitorInvalidate(GdkMonitor *, gpointer data) {
  auto *o = static_cast<Overlay *>(data);
  o->owner->dropOverlay(o);
}

void onMonitorAdded(GdkDisplay *, GdkMonitor *monitor, gpointer data) {
  auto &s = *static_cast<WlrDesktop::State *>(data);
  if (s.overlaysWanted()) s.addOverlay(monitor);
}

bool isEnter(guint keyval) {
  return keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter;
}

constexpr guint kModifiers = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;

gboolean onOverlayKeyPress(GtkWidget *, GdkEventKey *event, gpointer data) {
  auto *o = static_cast<Overlay *>(data);
  if (!isEnter(event->keyval) || (event->state & kModifiers) != 0) return FALSE;
  o->owner->pressFix();
  return TRUE;
}

gboolean onOverlayKeyRelease(GtkWidget *, GdkEventKey *event, gpointer data) {
  if (isEnter(event->keyval)) static_cast<Overlay *>(data)->owner->fixHeld = false;
  return FALSE;
}

// The point under a left click, as a colour picker takes it.
gboolean onOverlayButtonPress(GtkWidget *, GdkEventButton *event, gpointer data) {
  auto *o = static_cast<Overlay *>(data);
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  WlrDesktop::State &s = *o->owner;
  const GdkRectangle origin = s.origin(*o);
  s.last = {origin.x + static_cast<std::int32_t>(std::floor(event->x)),
            origin.y + static_cast<std::int32_t>(std::floor(event->y))};
  s.known = true;
  s.pressFix();
  return TRUE;
}

gboolean onPendingUpdate(gpointer data) {
  auto &s = *static_cast<WlrDesktop::State *>(data);
  s.pendingUpdate = 0;
  s.update();
  return G_SOURCE_REMOVE;
}

void onBoxMapChange(GtkWidget *, gpointer data) { static_cast<WlrDesktop::State *>(data)->update(); }

void onBoxDestroy(GtkWidget *window, gpointer data) { static_cast<WlrDesktop::State *>(data)->dropBox(window); }

} // namespace

// Overlays over every output while the pointer is watched and no box of
// ours is shown; none otherwise.
void WlrDesktop::State::update() {
  if (!overlaysWanted()) {
    dropOverlays();
    return;
  }
  GdkDisplay *display = gdk_display_get_default();
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor *monitor = gdk_display_get_monitor(display, i);
    const bool covered = std::any_of(overlays.begin(), overlays.end(),
                                     [monitor](const std::unique_ptr<Overlay> &o) { return o->monitor == monitor; });
    if (monitor && !covered) addOverlay(monitor);
  }
}

void WlrDesktop::State::addOverlay(GdkMonitor *monitor) {
  GtkWidget *widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return;
  auto o = std::make_unique<Overlay>();
  o->owner = this;
  o->window = GTK_WIDGET(g_object_ref(widget));
  o->monitor = GDK_MONITOR(g_object_ref(monitor));
  GtkWindow *window = GTK_WINDOW(o->window);
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, "pelorin-pointer");
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
  gtk_layer_set_monitor(window, monitor);
  // Enter goes to the overlay, wherever the focus was.
  gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
  gtk_layer_set_exclusive_zone(window, -1); // over panels too
  for (auto edge :
       {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM}) {
    gtk_layer_set_anchor(window, edge, TRUE);
  }
  // Clear: what lies below shows through.
  if (GdkVisual *rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(o->window))) {
    gtk_widget_set_visual(o->window, rgba);
  }
  gtk_widget_set_app_paintable(o->window, TRUE);
  gtk_widget_add_events(o->window, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK);
  g_signal_connect(o->window, "draw", G_CALLBACK(onOverlayDraw), nullptr);
  g_signal_connect(o->window, "destroy", G_CALLBACK(onOverlayDestroy), o.get());
  g_signal_connect(o->window, "key-press-event", G_CALLBACK(onOverlayKeyPress), o.get());
  g_signal_connect(o->window, "key-release-event", G_CALLBACK(onOverlayKeyRelease), o.get());
  g_signal_connect(o->window, "button-press-event", G_CALLBACK(onOverlayButtonPress), o.get());
  g_signal_connect(o->monitor, "invalidate", G_CALLBACK(onMonitorInvalidate), o.get());
  if (xdgManager && GDK_IS_WAYLAND_MONITOR(monitor)) {
    if (wl_output *output = gdk_wayland_monitor_get_wl_output(monitor)) {
      o->xdg = zxdg_output_manager_v1_get_xdg_output(xdgManager, output);
      zxdg_output_v1_add_listener(o->xdg, &kXdgListener, o.get());
      wl_display_roundtrip_queue(wlDisplay, queue);
    }
  }
  overlays.push_back(std::move(o));
  gtk_widget_show(overlays.back()->window);
  nudgesLeft = kNudges;
}

// Forgets one overlay; it may be inside one of its own signals.
void WlrDesktop::State::dropOverlay(Overlay *overlay) {
  const auto it = std::find_if(overlays.begin(), overlays.end(),
                               [overlay](const std::unique_ptr<Overlay> &o) { return o.get() == overlay; });
  if (it == overlays.end()) return;
  std::unique_ptr<Overlay> gone = std::move(*it);
  overlays.erase(it);
  releaseOverlay(*gone);
}

void WlrDesktop::State::dropOverlays() {
  // Taken out first: destroying a window calls back into dropOverlay.
  std::vector<std::unique_ptr<Overlay>> gone = std::move(overlays);
  overlays.clear();
  for (auto &o : gone) releaseOverlay(*o);
}

void WlrDesktop::State::dropBox(GtkWidget *window) {
  const auto it = std::find_if(boxes.begin(), boxes.end(), [window](const OwnBox &b) { return b.window == window; });
  if (it == boxes.end()) return;
  g_signal_handlers_disconnect_by_data(window, this);
  boxes.erase(it);
  g_object_unref(window);
  update();
}

void WlrDesktop::State::openXdgOutputs() {
  GdkDisplay *gdk = gdk_display_get_default();
  if (!GDK_IS_WAYLAND_DISPLAY(gdk)) return;
  wlDisplay = gdk_wayland_display_get_wl_display(gdk);
  queue = wl_display_create_queue(wlDisplay);
  wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(wlDisplay));
  if (!queue || !wrapper) return;
  wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), queue);
  registry = wl_display_get_registry(wrapper);
  if (!registry) return;
  wl_registry_add_listener(registry, &kRegistryListener, this);
  wl_display_roundtrip_queue(wlDisplay, queue);
}

void WlrDesktop::State::closeXdgOutputs() {
  if (nudger) zwlr_virtual_pointer_v1_destroy(nudger);
  if (pointerManager) zwlr_virtual_pointer_manager_v1_destroy(pointerManager);
  if (xdgManager) zxdg_output_manager_v1_destroy(xdgManager);
  if (registry) wl_registry_destroy(registry);
  if (wrapper) wl_proxy_wrapper_destroy(wrapper);
  if (queue) wl_event_queue_destroy(queue);
}

// The overlay's output's top-left corner in the layout.
GdkRectangle WlrDesktop::State::origin(Overlay &o) {
  if (queue) wl_display_dispatch_queue_pending(wlDisplay, queue);
  GdkRectangle r{};
  gdk_monitor_get_geometry(o.monitor, &r);
  if (o.placed) {
    r.x = o.x;
    r.y = o.y;
  }
  return r;
}

// A surface shown under a pointer that stands still learns where the
// pointer is only at its next move on some compositors (sway 1.10): the
// fields would keep the old point after a box closed until the user moved
// the mouse. A move by nothing, through a virtual pointer of our own,
// makes the compositor tell the overlay now. Asked at each read of the
// pointer until an overlay has it, a few times at most.
void WlrDesktop::State::nudge() {
  if (overlays.empty() || nudgesLeft <= 0 || !pointerManager) return;
  --nudgesLeft;
  if (!nudger) nudger = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointerManager, nullptr);
  if (!nudger) return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  zwlr_virtual_pointer_v1_motion(nudger, static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1'000'000), 0, 0);
  zwlr_virtual_pointer_v1_frame(nudger);
  wl_display_flush(wlDisplay);
}

void WlrDesktop::State::pressFix() {
  if (fixHeld || !fixPressed) return;
  fixHeld = true;
  // The press may give the key back, which drops the function: a copy runs.
  const std::function<void()> pressed = fixPressed;
  pressed();
}

std::unique_ptr<WlrDesktop> WlrDesktop::open() {
  // A look at the compositor's globals over a connection of our own.
  auto probe = WlrOutputs::open();
  if (!probe || !probe->pointerManager()) return nullptr;
  auto state = std::make_unique<State>();
  state->layerShell = gtk_layer_is_supported();
  return std::unique_ptr<WlrDesktop>(new WlrDesktop(std::move(state)));
}

WlrDesktop::WlrDesktop(std::unique_ptr<State> state) : state_(std::move(state)) {
  state_->openXdgOutputs();
  state_->monitorAdded =
      g_signal_connect(gdk_display_get_default(), "monitor-added", G_CALLBACK(onMonitorAdded), state_.get());
}

WlrDesktop::~WlrDesktop() {
  State &s = *state_;
  g_signal_handler_disconnect(gdk_display_get_default(), s.monitorAdded);
  if (s.pendingUpdate) g_source_remove(s.pendingUpdate);
  s.watching = false;
  s.dropOverlays();
  for (OwnBox &b : s.boxes) {
    g_signal_handlers_disconnect_by_data(b.window, state_.get());
    g_object_unref(b.window);
  }
  s.boxes.clear();
  s.closeXdgOutputs();
}

// Enter needs no binding here; stopping does, unless the user has bound it
// where we can read it.
DesktopReach WlrDesktop::reach() {
  DesktopReach reach;
  reach.pointerVisible = state_->layerShell;
  reach.pointerAtOnce = false; // seen only through the overlays
  reach.globalKeys = false;
  if (const auto config = SwayConfig()) reach.stopBound = linuxos::SwayConfigBinds(*config, "--stop");
  return reach;
}

// The toolkit keeps the pointer's place in the surface it is over, updated
// as the compositor tells it (its motion events may wait for the next
// frame); over an overlay, its output's place on the screen is known.
bool WlrDesktop::pointer(Point &pos) {
  State &s = *state_;
  GdkSeat *seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice *device = seat ? gdk_seat_get_pointer(seat) : nullptr;
  double x = 0, y = 0;
  GdkWindow *under = device ? gdk_device_get_window_at_position_double(device, &x, &y) : nullptr;
  bool seen = false;
  if (under) {
    for (auto &o : s.overlays) {
      if (o->destroyed || gtk_widget_get_window(o->window) != under) continue;
      const GdkRectangle origin = s.origin(*o);
      s.last = {origin.x + static_cast<std::int32_t>(std::floor(x)),
                origin.y + static_cast<std::int32_t>(std::floor(y))};
      s.known = true;
      seen = true;
    }
  }
  if (seen) {
    s.nudgesLeft = 0;
  } else {
    s.nudge();
  }
  if (!s.known) return false;
  pos = s.last;
  return true;
}

void WlrDesktop::watchPointer(bool on) {
  if (!state_->layerShell || on == state_->watching) return;
  State &s = *state_;
  s.watching = on;
  s.fixHeld = false;
  if (!on) {
    s.update();
    return;
  }
  // From the loop: a box the program shows right away (the start-up
  // notice) is then on screen, and the overlays wait for it. An overlay
  // that takes the keyboard and goes again at once leaves sway giving the
  // keyboard to no window.
  if (!s.pendingUpdate) s.pendingUpdate = g_idle_add(onPendingUpdate, &s);
}

bool WlrDesktop::grabHotKey(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
                            std::function<void()> pressed) {
  if (!state_->layerShell || modifiers != kModNone || key != kKeyReturn) return false;
  if (state_->fixPressed && (state_->fixOwner != owner || state_->fixId != id)) return false;
  state_->fixOwner = owner;
  state_->fixId = id;
  state_->fixPressed = std::move(pressed);
  state_->fixHeld = false;
  return true;
}

void WlrDesktop::ungrabHotKey(const void *owner, std::uint32_t id) {
  if (state_->fixOwner != owner || state_->fixId != id) return;
  state_->fixOwner = nullptr;
  state_->fixPressed = nullptr;
}

void WlrDesktop::ungrabAll(const void *owner) {
  if (state_->fixOwner == owner) ungrabHotKey(owner, state_->fixId);
}

// The toolkit's window stays an ordinary toplevel; only a box (shown over
// the overlays' layer otherwise) is followed.
void WlrDesktop::windowMade(void *window) {
  GtkWidget *widget = GTK_WIDGET(window);
  if (!GTK_IS_DIALOG(widget)) return;
  state_->boxes.push_back({GTK_WIDGET(g_object_ref(widget))});
  g_signal_connect(widget, "map", G_CALLBACK(onBoxMapChange), state_.get());
  g_signal_connect(widget, "unmap", G_CALLBACK(onBoxMapChange), state_.get());
  g_signal_connect(widget, "destroy", G_CALLBACK(onBoxDestroy), state_.get());
}

std::unique_ptr<Injector> WlrDesktop::openInjector() { return WlrInjector::open(); }

} // namespace kit::wayland
