/*
 * Answers GetCurrentState from values fixed at construction, so a test can choose the layout its
 * client sees. The constructor starts a thread and blocks until that thread has its object and bus
 * name in place; a client may therefore call as soon as the constructor returns. The thread then
 * dispatches calls from its own main loop until the destructor quits the loop and joins it. The
 * mutex and condition variable serve only this startup handshake.
 */
#pragma once
// mutter's display configuration service (org.gnome.Mutter.DisplayConfig)
// on the test's private session bus, served by a thread of its own: the
// logical monitors (place and scale) and the layout mode GetCurrentState
// reports, as mutter 43 does. Nothing else of it.

#include <gio/gio.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace fake_display_config {

struct LogicalMonitor {
  std::int32_t x, y;
  double scale;
};

// mutter's "layout-mode": 1 logical (monitors scaled, fractional scaling),
// 2 physical.
inline constexpr std::uint32_t kLogicalLayout = 1;
inline constexpr std::uint32_t kPhysicalLayout = 2;

class FakeDisplayConfig {
public:
  FakeDisplayConfig(std::vector<LogicalMonitor> monitors, std::uint32_t layoutMode)
      : monitors_(std::move(monitors)), layoutMode_(layoutMode) {
    // Started in the body, not the initializer list: run() uses the loop, mutex and condition
    // variable, which are declared after thread_ and would not be constructed yet.
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    // The predicate also covers a thread that set owned_ before this wait began.
    ready_.wait(lock, [this] { return owned_; });
  }
  ~FakeDisplayConfig() {
    g_main_loop_quit(loop_);
    // Joined before the members go, since run() still uses loop_ and context_ while it winds down.
    thread_.join();
  }
  // The thread and the registered object both hold this object's address, so it must not be
  // copied.
  FakeDisplayConfig(const FakeDisplayConfig &) = delete;
  FakeDisplayConfig &operator=(const FakeDisplayConfig &) = delete;

private:
  static void onCall(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *method, GVariant *,
                     GDBusMethodInvocation *invocation, gpointer self) {
    auto *config = static_cast<FakeDisplayConfig *>(self);
    if (g_strcmp0(method, "GetCurrentState") != 0) {
      g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, method);
      return;
    }
    GVariantBuilder logical;
    g_variant_builder_init(&logical, G_VARIANT_TYPE("a(iiduba(ssss)a{sv})"));
    for (const LogicalMonitor &m : config->monitors_) {
      // A monitor {0, 0, 1.5} goes out as (0, 0, 1.5, 0, false, [], {}): untransformed, not
      // primary, with no connectors or properties. Each "@" takes a ready-made GVariant, here an
      // empty array.
      g_variant_builder_add(&logical, "(iidub@a(ssss)@a{sv})", m.x, m.y, m.scale, 0u, FALSE,
                            g_variant_new("a(ssss)", nullptr), g_variant_new("a{sv}", nullptr));
    }
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "layout-mode", g_variant_new_uint32(config->layoutMode_));
    // The builders' floating results are taken over by the tuple, and the tuple by the reply, so
    // nothing is unreferenced here.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u@a((ssss)a(siiddada{sv})a{sv})@a(iiduba(ssss)a{sv})@a{sv})", 1u,
                                  g_variant_new("a((ssss)a(siiddada{sv})a{sv})", nullptr),
                                  g_variant_builder_end(&logical), g_variant_builder_end(&properties)));
  }

  void run() {
    context_ = g_main_context_new();
    // GDBus delivers an object's calls to the context that is thread-default at registration, so
    // this must precede registering for loop_ to dispatch onCall.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // A private connection, not the process's shared one, so closing it at the end affects no
    // other user of the bus.
    GDBusConnection *connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeDisplayConfig::onCall, nullptr, nullptr, {}};
    // Registered before the name is requested, so whoever sees the name finds the object there.
    const unsigned object = g_dbus_connection_register_object(connection, "/org/gnome/Mutter/DisplayConfig",
                                                              info->interfaces[0], &vtable, this, nullptr, nullptr);
    const unsigned name = g_bus_own_name_on_connection(connection, "org.gnome.Mutter.DisplayConfig",
                                                       G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
    // Owned once the bus answered a call made after the request.
    GVariant *ping =
        g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (ping) g_variant_unref(ping);
    {
      std::lock_guard lock(mutex_);
      owned_ = true;
    }
    ready_.notify_all();
    g_main_loop_run(loop_);
    g_bus_unown_name(name);
    g_dbus_connection_unregister_object(connection, object);
    g_dbus_node_info_unref(info);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // The out signatures must match the tuple built in onCall, or GDBus rejects the reply.
  static constexpr const char *kIntrospection = R"xml(
<node>
  <interface name="org.gnome.Mutter.DisplayConfig">
    <method name="GetCurrentState">
      <arg name="serial" type="u" direction="out"/>
      <arg name="monitors" type="a((ssss)a(siiddada{sv})a{sv})" direction="out"/>
      <arg name="logical_monitors" type="a(iiduba(ssss)a{sv})" direction="out"/>
      <arg name="properties" type="a{sv}" direction="out"/>
    </method>
  </interface>
</node>)xml";

  // This and layoutMode_ are set before the thread starts and never change, so onCall reads them
  // without the lock.
  std::vector<LogicalMonitor> monitors_;
  std::uint32_t layoutMode_;
  std::thread thread_;
  GMainContext *context_ = nullptr;
  GMainLoop *loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool owned_ = false;
};

} // namespace fake_display_config
