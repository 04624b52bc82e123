#include "kit/linux/bus_commands.h"

#include <unistd.h>

#include <algorithm>

namespace kit::linuxos {
namespace {
constexpr const char *kBus = "org.freedesktop.DBus";
constexpr const char *kBusPath = "/org/freedesktop/DBus";
// A call that gets no answer in this time counts as not reached.
constexpr int kAnswerMs = 5000;
// RequestName: fail rather than wait in line; its answer for "ours now".
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;

std::string objectPath(const FormDesc &desc) {
  std::string path = "/" + desc.commandChannel;
  std::replace(path.begin(), path.end(), '.', '/');
  return path;
}
std::string interfaceName(const FormDesc &desc) { return desc.commandChannel + ".Commands"; }
std::string namePrefix(const FormDesc &desc) { return desc.commandChannel + ".Copy"; }

// The names of running copies: the prefix, then a process id.
bool isCopyName(const std::string &name, const std::string &prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// A connection of our own: the shared one ends the process when the bus
// goes away, and the window must stay whatever becomes of the bus.
GDBusConnection *sessionBus() {
  gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return nullptr;
  GDBusConnection *bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return bus;
}

void closeBus(GDBusConnection *bus) {
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
}

// The interface's description: one method per command, no arguments.
std::string introspection(const FormDesc &desc) {
  std::string xml = "<node><interface name='" + interfaceName(desc) + "'>";
  for (const std::string &command : desc.commands) xml += "<method name='" + command + "'/>";
  return xml + "</interface></node>";
}
} // namespace

std::unique_ptr<CommandListener> CommandListener::listen(const FormDesc &desc, FormEvents &events) {
  if (desc.commandChannel.empty() || desc.commands.empty()) return nullptr;
  std::unique_ptr<CommandListener> listener(new CommandListener(desc, events));
  listener->bus_ = sessionBus();
  if (!listener->bus_) return nullptr;
  listener->node_ = g_dbus_node_info_new_for_xml(introspection(desc).c_str(), nullptr);
  if (!listener->node_ || !listener->node_->interfaces || !listener->node_->interfaces[0]) return nullptr;
  // Calls arrive in the main context of this (the UI) thread, in the loop
  // and in the loops of modal boxes alike.
  static const GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};
  listener->object_ =
      g_dbus_connection_register_object(listener->bus_, objectPath(desc).c_str(), listener->node_->interfaces[0],
                                        &vtable, listener.get(), nullptr, nullptr);
  if (listener->object_ == 0) return nullptr;
  // Taken at once, so a command sent as soon as the window exists finds it.
  const std::string name = namePrefix(desc) + std::to_string(getpid());
  GVariant *reply = g_dbus_connection_call_sync(listener->bus_, kBus, kBusPath, kBus, "RequestName",
                                                g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, kAnswerMs, nullptr, nullptr);
  if (!reply) return nullptr;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  if (result != kPrimaryOwner) return nullptr;
  listener->name_ = name;
  return listener;
}

CommandListener::~CommandListener() {
  if (object_ != 0) g_dbus_connection_unregister_object(bus_, object_);
  if (!name_.empty()) {
    GVariant *reply =
        g_dbus_connection_call_sync(bus_, kBus, kBusPath, kBus, "ReleaseName", g_variant_new("(s)", name_.c_str()),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kAnswerMs, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
  if (node_) g_dbus_node_info_unref(node_);
  if (bus_) closeBus(bus_);
}

void CommandListener::onMethodCall(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *method,
                                   GVariant *, GDBusMethodInvocation *invocation, gpointer self) {
  auto *listener = static_cast<CommandListener *>(self);
  // GDBus let through only the methods described; the answer comes once
  // the window has acted.
  const int command = listener->desc_.commandIndex(method);
  if (command >= 0) listener->events_.commandReceived(command);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

int SendCommand(const FormDesc &desc, std::string_view command) {
  GDBusConnection *bus = sessionBus();
  if (!bus) return Platform::kNoCommandChannel;
  int reached = 0;
  GVariant *names = g_dbus_connection_call_sync(bus, kBus, kBusPath, kBus, "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, kAnswerMs, nullptr, nullptr);
  if (names) {
    const std::string prefix = namePrefix(desc);
    const std::string path = objectPath(desc);
    const std::string iface = interfaceName(desc);
    const std::string method(command);
    GVariantIter *iter = nullptr;
    const gchar *name = nullptr;
    g_variant_get(names, "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &name)) {
      if (!isCopyName(name, prefix)) continue;
      GVariant *answer = g_dbus_connection_call_sync(bus, name, path.c_str(), iface.c_str(), method.c_str(), nullptr,
                                                     G_VARIANT_TYPE_UNIT, G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerMs,
                                                     nullptr, nullptr);
      if (answer) {
        ++reached;
        g_variant_unref(answer);
      }
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
  }
  closeBus(bus);
  return reached;
}

} // namespace kit::linuxos
