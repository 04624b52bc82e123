#include "kit/wayland/wlr_desktop.h"

#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "kit/wayland/wlr_injector.h"
#include "kit/wayland/wlr_outputs.h"

namespace kit::wayland {

namespace {

// One of the program's own windows, shown as a layer surface at a place we
// chose: top-left corner of its output plus margins that centre it.
struct OwnWindow {
  WlrDesktop::State *owner = nullptr;
  GtkWidget *window = nullptr;
  GdkMonitor *monitor = nullptr;
  GdkRectangle rect{}; // in the layout, logical pixels
};

// A transparent surface over one output that sees the pointer anywhere on it
// but over our own windows.
struct Overlay {
  WlrDesktop::State *owner = nullptr;
  GtkWidget *window = nullptr;
  GdkMonitor *monitor = nullptr;
};

GdkMonitor *monitorForWindows() {
  GdkDisplay *display = gdk_display_get_default();
  if (GdkMonitor *primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

} // namespace

struct WlrDesktop::State {
  bool layerShell = false;
  bool watching = false;
  bool known = false;
  Point last;
  std::vector<std::unique_ptr<OwnWindow>> windows;
  std::vector<std::unique_ptr<Overlay>> overlays;

  void place(OwnWindow &w);
  void forget(GtkWidget *window);
  void cutOverlays();
  void showOverlays();
  void hideOverlays();
};

namespace {

// The pointer's place in the top-level window of `event`'s window.
bool toplevelCoords(GdkEvent *event, GtkWidget *toplevel, double &x, double &y) {
  if (!gdk_event_get_coords(event, &x, &y)) return false;
  GdkWindow *top = gtk_widget_get_window(toplevel);
  GdkWindow *w = gdk_event_get_window(event);
  while (w && w != top) {
    gdk_window_coords_to_parent(w, x, y, &x, &y);
    w = gdk_window_get_parent(w);
  }
  return w == top;
}

void seen(WlrDesktop::State &s, const GdkRectangle &origin, double x, double y) {
  s.last = {origin.x + static_cast<std::int32_t>(x), origin.y + static_cast<std::int32_t>(y)};
  s.known = true;
}

gboolean onWindowEvent(GtkWidget *widget, GdkEvent *event, gpointer data) {
  auto &w = *static_cast<OwnWindow *>(data);
  const GdkEventType type = gdk_event_get_event_type(event);
  if (type != GDK_MOTION_NOTIFY && type != GDK_ENTER_NOTIFY) return FALSE;
  double x = 0, y = 0;
  if (toplevelCoords(event, widget, x, y)) seen(*w.owner, w.rect, x, y);
  return FALSE; // the widgets still get it
}

gboolean onOverlayEvent(GtkWidget *widget, GdkEvent *event, gpointer data) {
  auto &o = *static_cast<Overlay *>(data);
  const GdkEventType type = gdk_event_get_event_type(event);
  if (type != GDK_MOTION_NOTIFY && type != GDK_ENTER_NOTIFY) return FALSE;
  double x = 0, y = 0;
  GdkRectangle origin{};
  gdk_monitor_get_geometry(o.monitor, &origin);
  if (toplevelCoords(event, widget, x, y)) seen(*o.owner, origin, x, y);
  return TRUE;
}

gboolean onOverlayDraw(GtkWidget *, cairo_t *cr, gpointer) {
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

void onOverlayRealize(GtkWidget *, gpointer data) { static_cast<Overlay *>(data)->owner->cutOverlays(); }

void onWindowAllocate(GtkWidget *, GdkRectangle *, gpointer data) {
  auto &w = *static_cast<OwnWindow *>(data);
  w.owner->place(w);
}

void onWindowDestroy(GtkWidget *window, gpointer data) { static_cast<WlrDesktop::State *>(data)->forget(window); }

void onWindowMapChange(GtkWidget *, gpointer data) { static_cast<WlrDesktop::State *>(data)->cutOverlays(); }

} // namespace

// Centred on its output, from the size the toolkit gave it.
void WlrDesktop::State::place(OwnWindow &w) {
  GtkAllocation size{};
  gtk_widget_get_allocation(w.window, &size);
  GdkRectangle out{};
  gdk_monitor_get_geometry(w.monitor, &out);
  const int left = std::max(0, (out.width - size.width) / 2);
  const int top = std::max(0, (out.height - size.height) / 2);
  GtkWindow *window = GTK_WINDOW(w.window);
  if (gtk_layer_get_margin(window, GTK_LAYER_SHELL_EDGE_LEFT) != left) {
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, left);
  }
  if (gtk_layer_get_margin(window, GTK_LAYER_SHELL_EDGE_TOP) != top) {
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, top);
  }
  const GdkRectangle rect{out.x + left, out.y + top, size.width, size.height};
  if (rect.x != w.rect.x || rect.y != w.rect.y || rect.width != w.rect.width || rect.height != w.rect.height) {
    w.rect = rect;
    cutOverlays();
  }
}

void WlrDesktop::State::forget(GtkWidget *window) {
  std::erase_if(windows, [window](const std::unique_ptr<OwnWindow> &w) { return w->window == window; });
  cutOverlays();
}

// Each overlay takes input everywhere on its output but where one of our
// windows is shown: there the window gets it.
void WlrDesktop::State::cutOverlays() {
  for (auto &o : overlays) {
    GdkWindow *surface = gtk_widget_get_window(o->window);
    if (!surface) continue;
    GdkRectangle out{};
    gdk_monitor_get_geometry(o->monitor, &out);
    const cairo_rectangle_int_t whole{0, 0, out.width, out.height};
    cairo_region_t *region = cairo_region_create_rectangle(&whole);
    for (auto &w : windows) {
      if (!gtk_widget_get_mapped(w->window)) continue;
      const cairo_rectangle_int_t hole{w->rect.x - out.x, w->rect.y - out.y, w->rect.width, w->rect.height};
      cairo_region_subtract_rectangle(region, &hole);
    }
    gdk_window_input_shape_combine_region(surface, region, 0, 0);
    cairo_region_destroy(region);
  }
}

void WlrDesktop::State::showOverlays() {
  GdkDisplay *display = gdk_display_get_default();
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    auto o = std::make_unique<Overlay>();
    o->owner = this;
    o->monitor = gdk_display_get_monitor(display, i);
    o->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!o->window) continue;
    GtkWindow *window = GTK_WINDOW(o->window);
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, "pelorin-pointer");
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_monitor(window, o->monitor);
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    gtk_layer_set_exclusive_zone(window, -1); // over panels too
    for (auto edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP,
                      GTK_LAYER_SHELL_EDGE_BOTTOM}) {
      gtk_layer_set_anchor(window, edge, TRUE);
    }
    // Clear: what lies below shows through.
    if (GdkVisual *rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(o->window))) {
      gtk_widget_set_visual(o->window, rgba);
    }
    gtk_widget_set_app_paintable(o->window, TRUE);
    gtk_widget_add_events(o->window, GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK);
    g_signal_connect(o->window, "draw", G_CALLBACK(onOverlayDraw), nullptr);
    g_signal_connect(o->window, "event", G_CALLBACK(onOverlayEvent), o.get());
    g_signal_connect(o->window, "realize", G_CALLBACK(onOverlayRealize), o.get());
    overlays.push_back(std::move(o));
    gtk_widget_show(overlays.back()->window);
  }
}

void WlrDesktop::State::hideOverlays() {
  for (auto &o : overlays) gtk_widget_destroy(o->window);
  overlays.clear();
}

std::unique_ptr<WlrDesktop> WlrDesktop::open() {
  // A look at the compositor's globals over a connection of our own.
  auto probe = WlrOutputs::open();
  if (!probe || !probe->pointerManager()) return nullptr;
  auto state = std::make_unique<State>();
  state->layerShell = gtk_layer_is_supported();
  return std::unique_ptr<WlrDesktop>(new WlrDesktop(std::move(state)));
}

WlrDesktop::WlrDesktop(std::unique_ptr<State> state) : state_(std::move(state)) {}

WlrDesktop::~WlrDesktop() {
  state_->hideOverlays();
  for (auto &w : state_->windows) {
    g_signal_handlers_disconnect_by_data(w->window, state_.get());
    g_signal_handlers_disconnect_by_data(w->window, w.get());
  }
}

DesktopReach WlrDesktop::reach() { return {state_->layerShell, false}; }

bool WlrDesktop::pointer(Point &pos) {
  if (!state_->known) return false;
  pos = state_->last;
  return true;
}

void WlrDesktop::watchPointer(bool on) {
  if (!state_->layerShell || on == state_->watching) return;
  state_->watching = on;
  if (on) {
    state_->showOverlays();
  } else {
    state_->hideOverlays();
  }
}

void WlrDesktop::windowMade(void *window) {
  if (!state_->layerShell) return;
  GdkMonitor *monitor = monitorForWindows();
  if (!monitor) return;
  auto w = std::make_unique<OwnWindow>();
  w->owner = state_.get();
  w->window = GTK_WIDGET(window);
  w->monitor = monitor;
  GtkWindow *gtkWindow = GTK_WINDOW(window);
  gtk_layer_init_for_window(gtkWindow);
  gtk_layer_set_namespace(gtkWindow, "pelorin");
  gtk_layer_set_layer(gtkWindow, GTK_LAYER_SHELL_LAYER_OVERLAY);
  gtk_layer_set_monitor(gtkWindow, monitor);
  // Its fields take typing once clicked, as a normal window's do.
  gtk_layer_set_keyboard_mode(gtkWindow, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
  gtk_layer_set_anchor(gtkWindow, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
  gtk_layer_set_anchor(gtkWindow, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
  gtk_widget_add_events(w->window, GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK);
  // Captured: seen before any control inside takes the event for itself.
  g_signal_connect(w->window, "captured-event", G_CALLBACK(onWindowEvent), w.get());
  g_signal_connect(w->window, "size-allocate", G_CALLBACK(onWindowAllocate), w.get());
  g_signal_connect(w->window, "map", G_CALLBACK(onWindowMapChange), state_.get());
  g_signal_connect(w->window, "unmap", G_CALLBACK(onWindowMapChange), state_.get());
  g_signal_connect(w->window, "destroy", G_CALLBACK(onWindowDestroy), state_.get());
  state_->windows.push_back(std::move(w));
}

std::unique_ptr<Injector> WlrDesktop::openInjector() { return WlrInjector::open(); }

} // namespace kit::wayland
