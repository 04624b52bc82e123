#include "kit/portal/portal_desktop.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdio>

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
std::unique_ptr<Injector> PortalDesktop::openInjector() { return PortalInjector::open(parent_); }

namespace {

using Parent = std::shared_ptr<ParentWindow>;

void dropParent(gpointer data, GClosure * = nullptr) { delete static_cast<Parent *>(data); }

// The window as the portals name it: an xdg-foreign handle on Wayland
// (given later, by the compositor; only a shown toplevel can be exported),
// the XID on X.
void onMapped(GtkWidget *widget, gpointer data) {
  GdkWindow *window = gtk_widget_get_window(widget);
  const Parent &parent = *static_cast<Parent *>(data);
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_WINDOW(window)) {
    gdk_wayland_window_export_handle(
        window,
        [](GdkWindow *, const char *handle, gpointer exported) {
          (*static_cast<Parent *>(exported))->set(std::string("wayland:") + handle);
        },
        new Parent(parent), [](gpointer exported) { dropParent(exported); });
    return;
  }
#endif
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_WINDOW(window)) {
    char name[32];
    std::snprintf(name, sizeof name, "x11:%lx", static_cast<unsigned long>(gdk_x11_window_get_xid(window)));
    parent->set(name);
  }
#endif
}

void onUnmapped(GtkWidget *widget, gpointer data) {
  (*static_cast<Parent *>(data))->set({});
#ifdef GDK_WINDOWING_WAYLAND
  GdkWindow *window = gtk_widget_get_window(widget);
  if (window && GDK_IS_WAYLAND_WINDOW(window)) gdk_wayland_window_unexport_handle(window);
#else
  (void)widget;
#endif
}

} // namespace

void PortalDesktop::windowMade(void *window) {
  if (parentWatched_ || !window) return;
  parentWatched_ = true;
  g_signal_connect_data(window, "map", G_CALLBACK(&onMapped), new Parent(parent_), &dropParent, GConnectFlags{});
  g_signal_connect_data(window, "unmap", G_CALLBACK(&onUnmapped), new Parent(parent_), &dropParent, GConnectFlags{});
}

} // namespace kit::portal
