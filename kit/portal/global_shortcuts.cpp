#include "kit/portal/global_shortcuts.h"

#include <algorithm>

#include "kit/platform.h"

namespace kit::portal {

namespace {

constexpr const char *kGlobalShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr int kStepTimeoutMs = 20'000;
constexpr int kProbeTimeoutMs = 5'000;

// What the desktop's settings show for the keys this program takes; any
// other key gets a plain name.
struct Known {
  std::uint32_t modifiers;
  std::uint32_t key;
  const char *id;
  const char *description;
};
constexpr Known kKnown[] = {
    {kModNone, kKeyReturn, "fix", "Pelorin: fix the point (Enter)"},
    {kModControl, kKeyA, "stop", "Pelorin: stop clicking (Ctrl+A)"},
};

std::string keyName(std::uint32_t key) {
  if (key >= 'A' && key <= 'Z') return std::string(1, static_cast<char>('a' + (key - 'A')));
  if (key >= '0' && key <= '9') return std::string(1, static_cast<char>(key));
  if (key >= 0x70 && key <= 0x87) return "F" + std::to_string(key - 0x70 + 1);
  switch (key) {
  case 0x08: return "BackSpace";
  case 0x09: return "Tab";
  case 0x0D: return "Return";
  case 0x1B: return "Escape";
  case 0x20: return "space";
  case 0x21: return "Prior";
  case 0x22: return "Next";
  case 0x23: return "End";
  case 0x24: return "Home";
  case 0x25: return "Left";
  case 0x26: return "Up";
  case 0x27: return "Right";
  case 0x28: return "Down";
  case 0x2D: return "Insert";
  case 0x2E: return "Delete";
  default: return {};
  }
}

struct Target {
  std::shared_ptr<bool> alive;
  std::string session;
  std::function<void()> pressed;
};

void freeTarget(gpointer data) { delete static_cast<Target *>(data); }

} // namespace

std::string GlobalShortcuts::Trigger(std::uint32_t modifiers, std::uint32_t key) {
  if (modifiers & ~std::uint32_t{kModAlt | kModControl | kModShift | kModWin | kModNoRepeat}) return {};
  std::string name = keyName(key);
  if (name.empty()) return {};
  std::string trigger;
  if (modifiers & kModControl) trigger += "CTRL+";
  if (modifiers & kModAlt) trigger += "ALT+";
  if (modifiers & kModShift) trigger += "SHIFT+";
  if (modifiers & kModWin) trigger += "LOGO+";
  return trigger + name;
}

std::unique_ptr<GlobalShortcuts> GlobalShortcuts::open() {
  auto bus = PortalBus::open();
  if (!bus || !bus->property(kGlobalShortcuts, "version")) return nullptr;
  // The portal offers the interface when any installed backend has it,
  // even one that cannot run in this session (KDE's under GNOME): only a
  // session that can be made tells that the keys will work.
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string("pelorin_probe"));
  PortalResponse probe =
      bus->request(kGlobalShortcuts, "CreateSession", {}, g_variant_builder_end(&options), kProbeTimeoutMs);
  if (!probe.granted()) return nullptr;
  std::string session = probe.sessionHandle();
  if (session.empty()) session = bus->sessionPath("pelorin_probe");
  g_dbus_connection_call_sync(bus->connection(), kPortalBusName, session.c_str(), "org.freedesktop.portal.Session",
                              "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  return std::unique_ptr<GlobalShortcuts>(new GlobalShortcuts(std::move(bus)));
}

GlobalShortcuts::GlobalShortcuts(std::unique_ptr<PortalBus> bus) : bus_(std::move(bus)) {}

GlobalShortcuts::~GlobalShortcuts() {
  for (auto &grab : grabs_) release(*grab);
}

void GlobalShortcuts::onActivated(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                                  GVariant *parameters, gpointer data) {
  // Runs on the UI thread's loop.
  const auto *target = static_cast<const Target *>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
  const gchar *session = nullptr;
  g_variant_get_child(parameters, 0, "&o", &session);
  if (*target->alive && target->session == session && target->pressed) target->pressed();
}

bool GlobalShortcuts::grab(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
                           std::function<void()> pressed) {
  const std::string trigger = Trigger(modifiers & ~std::uint32_t{kModNoRepeat}, key);
  if (trigger.empty()) return false;
  ungrab(owner, id);
  // Ids are tokens too: letters, digits and '_' only.
  std::string shortcutId = "key_" + trigger;
  for (char &c : shortcutId) {
    if (!g_ascii_isalnum(c)) c = '_';
  }
  std::string description = "Pelorin: " + trigger;
  for (const Known &k : kKnown) {
    if (k.modifiers == (modifiers & ~std::uint32_t{kModNoRepeat}) && k.key == key) {
      shortcutId = k.id;
      description = k.description;
    }
  }

  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(description.c_str()));
  g_variant_builder_add(&props, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&list, "(s@a{sv})", shortcutId.c_str(), g_variant_builder_end(&props));
  GVariant *shortcuts = g_variant_ref_sink(g_variant_builder_end(&list));

  // KDE 5.27 binds the shortcuts given with the session (BindShortcuts
  // there opens System Settings instead); other desktops bind them with
  // BindShortcuts, which may ask the user.
  // The session's token names the key for good: KDE files the shortcut
  // under it and keeps it after the session closes (inactive, still owning
  // the key), so a key taken again, in this run or the next, must come
  // back under the same name or it finds its key held by its own ghost.
  const std::string token = "pelorin_" + shortcutId;
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "shortcuts", shortcuts);
  PortalResponse created =
      bus_->request(kGlobalShortcuts, "CreateSession", {}, g_variant_builder_end(&options), kStepTimeoutMs);
  if (!created.granted()) {
    g_variant_unref(shortcuts);
    return false;
  }
  auto grab = std::make_unique<Grab>(Grab{owner, id, bus_->sessionPath(token), 0, std::move(pressed)});
  if (std::string handle = created.sessionHandle(); !handle.empty()) grab->session = handle;

  PortalResponse listed = bus_->request(kGlobalShortcuts, "ListShortcuts",
                                        {g_variant_new_object_path(grab->session.c_str())}, nullptr, kStepTimeoutMs);
  Variant bound = listed.lookup("shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
  if (!listed.granted() || !bound || g_variant_n_children(bound.get()) == 0) {
    PortalResponse bind = bus_->request(
        kGlobalShortcuts, "BindShortcuts",
        {g_variant_new_object_path(grab->session.c_str()), g_variant_ref(shortcuts), g_variant_new_string("")}, nullptr,
        kStepTimeoutMs);
    if (!bind.granted()) {
      g_variant_unref(shortcuts);
      release(*grab);
      return false;
    }
  }
  g_variant_unref(shortcuts);

  // Subscribed from the calling (UI) thread with its default context in
  // place: activations run from the UI loop, not from our bus's context.
  // The session is the signal's first argument, an object path, which
  // GDBus's arg0 filter does not match: the handler compares it.
  grab->activated = g_dbus_connection_signal_subscribe(
      bus_->connection(), kPortalBusName, kGlobalShortcuts, "Activated", kPortalObjectPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &GlobalShortcuts::onActivated, new Target{grab->alive, grab->session, grab->pressed},
      &freeTarget);
  grabs_.push_back(std::move(grab));
  return true;
}

void GlobalShortcuts::release(Grab &grab) {
  if (grab.activated) g_dbus_connection_signal_unsubscribe(bus_->connection(), grab.activated);
  grab.activated = 0;
  *grab.alive = false;
  // Closing the session gives the key back to the desktop.
  if (!grab.session.empty()) {
    g_dbus_connection_call_sync(bus_->connection(), kPortalBusName, grab.session.c_str(),
                                "org.freedesktop.portal.Session", "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                2000, nullptr, nullptr);
  }
  grab.session.clear();
}

void GlobalShortcuts::ungrab(const void *owner, std::uint32_t id) {
  for (auto it = grabs_.begin(); it != grabs_.end();) {
    if ((*it)->owner == owner && (*it)->id == id) {
      release(**it);
      it = grabs_.erase(it);
    } else {
      ++it;
    }
  }
}

void GlobalShortcuts::ungrabAll(const void *owner) {
  for (auto it = grabs_.begin(); it != grabs_.end();) {
    if ((*it)->owner == owner) {
      release(**it);
      it = grabs_.erase(it);
    } else {
      ++it;
    }
  }
}

} // namespace kit::portal
