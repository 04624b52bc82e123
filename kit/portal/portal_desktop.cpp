#include "kit/portal/portal_desktop.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "kit/linux/gnome_bindings.h"
#include "kit/portal/portal_injector.h"

namespace kit::portal {

namespace {

// Asked of the bus, never of the portal (which may hang).
GVariant *askBus(GDBusConnection *connection, const char *method, GVariant *args, const GVariantType *type) {
  return g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, args, type, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                     nullptr);
}

// Whether the portal runs already (rather than being started by the bus).
bool portalRuns(GDBusConnection *connection) {
  bool runs = false;
  if (GVariant *owned =
          askBus(connection, "NameHasOwner", g_variant_new("(s)", kPortalBusName), G_VARIANT_TYPE("(b)"))) {
    gboolean has = FALSE;
    g_variant_get(owned, "(b)", &has);
    g_variant_unref(owned);
    runs = has;
  }
  return runs;
}

// The portal runs, or the bus starts it on the first call.
bool portalOnBus(GDBusConnection *connection) {
  if (portalRuns(connection)) return true;
  bool found = false;
  if (GVariant *names = askBus(connection, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"))) {
    GVariantIter *iter = nullptr;
    const gchar *name = nullptr;
    g_variant_get(names, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &name)) found = found || g_strcmp0(name, kPortalBusName) == 0;
    g_variant_iter_free(iter);
    g_variant_unref(names);
  }
  return found;
}

// RemoteDesktop's version, asked on the default main context: 1 offered,
// 0 plainly not (the portal answered with an error of its own), -1 not
// known (no answer in time, or the bus failed).
int askRemoteDesktop(GDBusConnection *connection, int timeoutMs) {
  struct Ask {
    int answer = -2;
  } ask;
  g_dbus_connection_call(
      connection, kPortalBusName, kPortalObjectPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.portal.RemoteDesktop", "version"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr,
      [](GObject *source, GAsyncResult *result, gpointer data) {
        GError *error = nullptr;
        GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        auto *a = static_cast<Ask *>(data);
        if (reply) {
          a->answer = 1;
          g_variant_unref(reply);
          return;
        }
        const bool plain = error->domain == G_DBUS_ERROR && error->code != G_DBUS_ERROR_NO_REPLY &&
                           error->code != G_DBUS_ERROR_TIMEOUT && error->code != G_DBUS_ERROR_TIMED_OUT &&
                           error->code != G_DBUS_ERROR_DISCONNECTED && error->code != G_DBUS_ERROR_NO_MEMORY;
        a->answer = plain ? 0 : -1;
        g_error_free(error);
      },
      &ask);
  // The call's own timeout bounds this wait.
  while (ask.answer == -2) g_main_context_iteration(nullptr, TRUE);
  return ask.answer;
}

} // namespace

bool PortalDesktop::offersClicks() {
  GDBusConnection *connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!connection) return true;
  // The UI thread's shared connection asks the portal too.
  RegisterProgram(connection);
  // A portal the bus is still starting answers only once it has set up
  // its backends, which takes seconds on a busy machine: it gets the time
  // the bus itself gives a service to start.
  const int timeoutMs = portalRuns(connection) ? 5000 : kPortalStartMs;
  int answer = -1;
  for (const unsigned pauseMs : {200u, 400u, 800u, 0u}) {
    answer = askRemoteDesktop(connection, timeoutMs);
    if (answer != 0 || pauseMs == 0) break;
    g_usleep(pauseMs * 1000);
  }
  g_object_unref(connection);
  return answer != 0;
}

// PortalPointer::open asks the portal and waits for it: it runs on a thread
// of its own, which the desktop never waits for (closed before it
// answered, the answer is dropped there).
struct PortalDesktop::PointerProbe {
  std::mutex mutex;
  bool answered = false;
  bool abandoned = false;
  std::unique_ptr<PortalPointer> pointer;
};

std::unique_ptr<PortalDesktop> PortalDesktop::open(int keyStepTimeoutMs) {
  auto bus = PortalBus::open();
  if (!bus || !portalOnBus(bus->connection())) return nullptr;
  auto probe = std::make_shared<PointerProbe>();
  std::thread([probe] {
    std::unique_ptr<PortalPointer> pointer = PortalPointer::open();
    std::lock_guard lock(probe->mutex);
    probe->answered = true;
    if (!probe->abandoned) probe->pointer = std::move(pointer);
  }).detach();
  return std::unique_ptr<PortalDesktop>(new PortalDesktop(GlobalShortcuts::open(keyStepTimeoutMs), std::move(probe)));
}

PortalDesktop::~PortalDesktop() {
  if (!pointerProbe_) return; // answered and taken already
  std::unique_ptr<PortalPointer> pointer;
  {
    std::lock_guard lock(pointerProbe_->mutex);
    pointerProbe_->abandoned = true;
    pointer = std::move(pointerProbe_->pointer);
  }
}

bool PortalDesktop::pointerKnown() {
  if (!pointerProbe_) return true;
  {
    std::lock_guard lock(pointerProbe_->mutex);
    if (!pointerProbe_->answered) return false;
    pointer_ = std::move(pointerProbe_->pointer);
  }
  pointerProbe_.reset();
  if (pointer_ && watching_) pointer_->watch(true);
  return true;
}

DesktopReach PortalDesktop::reach() {
  DesktopReach reach;
  // Taken as there until the portal says otherwise.
  reach.pointerVisible = !pointerKnown() || pointer_ != nullptr;
  reach.pointerAtOnce = false; // seen only through a session of its own
  reach.globalKeys = shortcuts_ && shortcuts_->offer() != GlobalShortcuts::Offer::No;
  // Where the portal gives no keys (GNOME before 48), the user may have bound the commands.
  reach.fixBound = linuxos::GnomeBindsPelorin("--fix");
  reach.stopBound = linuxos::GnomeBindsPelorin("--stop");
  return reach;
}

bool PortalDesktop::pointer(Point &pos) { return pointerKnown() && pointer_ && pointer_->pointer(pos); }

void PortalDesktop::watchPointer(bool on) {
  watching_ = on;
  if (pointerKnown() && pointer_) pointer_->watch(on);
}

PointerLoss PortalDesktop::pointerLoss() {
  if (!pointerKnown()) return PointerLoss::NotLost;
  return pointer_ ? pointer_->loss() : PointerLoss::Hidden;
}

bool PortalDesktop::grabHotKey(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
                               std::function<void()> pressed) {
  return grabHotKeyLater(owner, id, modifiers, key, std::move(pressed), nullptr);
}

bool PortalDesktop::grabHotKeyLater(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
                                    std::function<void()> pressed, std::function<void(HotKeyOutcome)> settled) {
  return shortcuts_ && shortcuts_->grab(owner, id, modifiers, key, std::move(pressed), std::move(settled));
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
