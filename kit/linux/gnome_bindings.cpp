/*
 * Finds its answer in two steps: the media-keys schema lists the paths of the user's shortcuts,
 * then each path is opened with the relocatable custom-keybinding schema to read that shortcut's
 * key and command. The search stops at the first match.
 */
#include "kit/linux/gnome_bindings.h"

#include <gio/gio.h>

#include "kit/linux/bound_commands.h"

namespace kit::linuxos {

namespace {

constexpr const char *kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char *kCustom = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";

// A schema that is not installed would abort g_settings_new: look first.
GSettingsSchema *lookUp(const char *id) {
  GSettingsSchemaSource *source = g_settings_schema_source_get_default();
  return source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
}

bool hasKey(GSettingsSchema *schema, const char *key) { return g_settings_schema_has_key(schema, key) != FALSE; }

std::string stringOf(GSettings *settings, const char *key) {
  gchar *value = g_settings_get_string(settings, key);
  std::string out = value ? value : "";
  g_free(value);
  return out;
}

} // namespace

bool GnomeBindsPelorin(std::string_view option) {
  GSettingsSchema *keys = lookUp(kMediaKeys);
  GSettingsSchema *custom = lookUp(kCustom);
  bool found = false;
  // Reading a key its schema lacks aborts the program just as a missing schema does, so all three
  // names are checked before any read.
  if (keys && custom && hasKey(keys, "custom-keybindings") && hasKey(custom, "command") && hasKey(custom, "binding")) {
    GSettings *settings = g_settings_new_full(keys, nullptr, nullptr);
    gchar **paths = g_settings_get_strv(settings, "custom-keybindings");
    for (gchar **path = paths; path && *path && !found; ++path) {
      // A relocatable schema's path must start and end with a slash.
      const std::string_view p(*path);
      // "/a/b/" passes; "/" and "/a//b/" are skipped, and the search goes on.
      if (p.size() < 2 || p.front() != '/' || p.back() != '/' || p.find("//") != std::string_view::npos) continue;
      GSettings *shortcut = g_settings_new_full(custom, nullptr, *path);
      // An empty binding means no key starts the command, so such a shortcut does not count.
      found = !stringOf(shortcut, "binding").empty() && RunsPelorin(stringOf(shortcut, "command"), option);
      g_object_unref(shortcut);
    }
    g_strfreev(paths);
    g_object_unref(settings);
  }
  // Each successful lookup gave a reference to drop here, even when the other schema was missing.
  if (custom) g_settings_schema_unref(custom);
  if (keys) g_settings_schema_unref(keys);
  return found;
}

} // namespace kit::linuxos
