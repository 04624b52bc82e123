// The pointer through a KWin script that reports it back (KDE Plasma).

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "kit/portal/kwin_script.h"
#include "kit/portal/pointer_worker.h"

namespace kit::portal {

namespace {

constexpr const char *kKWinScripting = "org.kde.kwin.Scripting";
constexpr const char *kKWinScript = "org.kde.kwin.Script";

} // namespace

void PortalPointer::Worker::onKWinCall(GDBusConnection *, const gchar *sender, const gchar *, const gchar *,
                                       const gchar *method, GVariant *parameters, GDBusMethodInvocation *invocation,
                                       gpointer self) {
  auto *worker = static_cast<Worker *>(self);
  if (g_strcmp0(method, "Position") == 0 && worker->kwin_ == (sender ? sender : "")) {
    gint32 x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    worker->latest_->position({x, y});
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void PortalPointer::Worker::onKWinVanished(GDBusConnection *, const gchar *, gpointer self) {
  auto *worker = static_cast<Worker *>(self);
  worker->kwinGone_ = true;
  worker->ended_ = true;
}

gboolean PortalPointer::Worker::onScriptCheck(gpointer self) {
  auto *worker = static_cast<Worker *>(self);
  // Asked without waiting (KWin may be busy); the answer comes on this
  // thread's context, the stop cuts it.
  g_dbus_connection_call(worker->connection_, kKWinName, "/Scripting", kKWinScripting, "isScriptLoaded",
                         g_variant_new("(s)", worker->plugin_.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
                         2000, worker->cancel_, &Worker::onScriptChecked, worker);
  return G_SOURCE_CONTINUE;
}

void PortalPointer::Worker::onScriptChecked(GObject *source, GAsyncResult *result, gpointer self) {
  GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (!reply) return;
  gboolean loaded = TRUE;
  g_variant_get(reply, "(b)", &loaded);
  g_variant_unref(reply);
  if (!loaded) static_cast<Worker *>(self)->ended_ = true;
}

void PortalPointer::Worker::runKWinScript() {
  auto bus = PortalBus::open();
  if (!bus || !attach(*bus)) return;
  GDBusConnection *connection = bus->connection();
  g_main_context_push_thread_default(bus->context());
  kwin_ = NameOwner(*bus, kKWinName);

  static GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.karvesta.Pelorin.Pointer'><method name='Position'>"
      "<arg type='i' direction='in'/><arg type='i' direction='in'/></method></interface></node>",
      nullptr);
  static const GDBusInterfaceVTable vtable = {&Worker::onKWinCall, nullptr, nullptr, {}};
  const unsigned object = node ? g_dbus_connection_register_object(connection, kReportPath, node->interfaces[0],
                                                                   &vtable, this, nullptr, nullptr)
                               : 0;
  const unsigned watch = g_bus_watch_name_on_connection(connection, kKWinName, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                                        &Worker::onKWinVanished, this, nullptr);
  // A script of this name still loaded (an earlier session's, or one of a
  // gone process that had our pid) would keep ours from loading.
  // Sent without waiting: KWin takes one connection's calls in order, so a
  // load that follows finds the name free, and the way out waits for nothing.
  const auto unload = [&] {
    g_dbus_connection_call(connection, kKWinName, "/Scripting", kKWinScripting, "unloadScript",
                           g_variant_new("(s)", plugin_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
  };

  // KWin reads the script from a path: an anonymous file in memory, seen
  // through our /proc entry, so nothing is written to disk.
  plugin_ = "pelorin-pointer-" + std::to_string(getpid());
  const std::string &plugin = plugin_;
  bool loaded = false;
  if (!kwin_.empty()) unload();
  const int fd = memfd_create("pelorin-pointer", MFD_CLOEXEC);
  const std::string us = g_dbus_connection_get_unique_name(connection);
  const std::string text = KWinPointerScript(us, plugin);
  if (object && !kwin_.empty() && fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
    const std::string path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
    Variant reply = bus->invoke(kKWinName, "/Scripting", kKWinScripting, "loadScript",
                                g_variant_new("(ss)", path.c_str(), plugin.c_str()), G_VARIANT_TYPE("(i)"), 5000);
    gint32 id = -1;
    if (reply) g_variant_get(reply.get(), "(i)", &id);
    loaded = id >= 0;
    // The script's object: /Scripting/Script<id> in newer KWin, /<id> in 5.x.
    for (const std::string &scriptObject : {"/Scripting/Script" + std::to_string(id), "/" + std::to_string(id)}) {
      if (id < 0) break;
      if (bus->invoke(kKWinName, scriptObject.c_str(), kKWinScript, "run", nullptr, nullptr, 5000)) {
        latest_->set(State::Live);
        break;
      }
    }
  }
  if (fd >= 0) close(fd);

  // Nothing tells when the script is unloaded from outside: asked once a
  // second.
  GSource *check = g_timeout_source_new(kScriptCheckMs);
  g_source_set_callback(check, &Worker::onScriptCheck, this, nullptr);
  g_source_attach(check, bus->context());
  while (latest_->live() && !stop_ && !ended_) g_main_context_iteration(bus->context(), TRUE);
  g_source_destroy(check);
  g_source_unref(check);

  if (loaded && !kwinGone_) unload();
  g_bus_unwatch_name(watch);
  if (object) g_dbus_connection_unregister_object(connection, object);
  g_main_context_pop_thread_default(bus->context());
}

} // namespace kit::portal
