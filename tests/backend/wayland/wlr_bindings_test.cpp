// Reading the user's key bindings: a command line that runs pelorin with an
// option, sway's configuration as its IPC socket gives it (JSON), GNOME's
// custom shortcuts in GSettings (the memory backend).

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

#include "kit/linux/bound_commands.h"
#include "kit/linux/gnome_bindings.h"

namespace {

using kit::linuxos::JsonStringMember;
using kit::linuxos::RunsPelorin;
using kit::linuxos::SwayConfigBinds;

// Rows for two tests: `command` is a single command line in the first and a whole sway
// configuration in the second. `stops` is the answer wanted when asked about "--stop".
struct CommandCase {
  const char *command;
  bool stops;
};

// The option has to belong to the same simple command as pelorin: "pelorin --fix; other --stop" is
// false because the semicolon ends pelorin's arguments. The program's name must match whole after
// any directory, so "xpelorin" and "pelorin-helper" fail, while a script quoted after `sh -c` is
// itself searched.
TEST(BoundCommands, ACommandLineRunsPelorinWithTheOption) {
  const CommandCase cases[] = {
      {"pelorin --stop", true},
      {"/usr/local/bin/pelorin --stop", true},
      {"'/opt/my apps/pelorin' --stop", true},
      {"sh -c 'pelorin --stop'", true},
      {"bash -c \"exec /usr/bin/pelorin --stop\"", true},
      {"notify-send hi; pelorin --stop", true},
      {"pelorin --fix", false},
      {"pelorin", false},
      {"pelorin-helper --stop", false},
      {"xpelorin --stop", false},
      {"pelorin --fix; other --stop", false},
      {"echo 'pelorin --stop", false}, // an open quote: one word
      {"", false},
  };
  for (const CommandCase &c : cases) EXPECT_EQ(RunsPelorin(c.command, "--stop"), c.stops) << c.command;
}

// A binding may spread over lines: a backslash at a line's end joins the next one, and inside
// `bindsym { }` each line is a key with its command. A comma ends the command, so "--stop, mode
// default" still gives the option "--stop".
TEST(BoundCommands, ASwayConfigurationBindsTheStopCommand) {
  const CommandCase cases[] = {
      {"bindsym Mod4+Ctrl+a exec pelorin --stop", true},
      {"  bindsym --to-code --locked Mod4+s exec --no-startup-id pelorin --stop", true},
      {"bindcode 133+38 exec pelorin --stop", true},
      {"mode \"run\" {\n  bindsym s exec pelorin --stop\n}", true},
      {"bindsym {\n  Mod4+a exec pelorin --fix\n  Mod4+s exec pelorin --stop\n}", true},
      {"bindsym Mod4+s \\\n  exec pelorin --stop", true},
      {"bindsym Mod4+s exec pelorin --stop, mode default", true},
      {"# bindsym Mod4+s exec pelorin --stop", false},
      {"bindsym Mod4+s exec pelorin --fix", false},
      {"exec pelorin --stop", false}, // started once, not bound
      {"set $stop pelorin --stop", false},
      {"bindsym Mod4+s", false},
      {"", false},
  };
  for (const CommandCase &c : cases) EXPECT_EQ(SwayConfigBinds(c.command, "--stop"), c.stops) << c.command;
}

struct JsonCase {
  const char *json;
  const char *config; // nullptr: none
};

TEST(BoundCommands, TheConfigurationIsReadFromSwaysAnswer) {
  const JsonCase cases[] = {
      {R"({"config": "bindsym a exec pelorin --stop\n"})", "bindsym a exec pelorin --stop\n"},
      {R"({ "other" : [1, {"x": "}"}, true, null], "config":"a\"b\\c\/\t\u4e2d\ud83d\ude00" })",
       "a\"b\\c/\t\xe4\xb8\xad\xf0\x9f\x98\x80"},
      {R"({"nested": {"config": "no"}})", nullptr},
      {R"({"config": 3})", nullptr},
      {R"({"config": "unterminated)", nullptr},
      {R"({"config": "bad \q escape"})", nullptr},
      {R"(["config", "x"])", nullptr},
      {R"({"success": false, "error": "x"})", nullptr},
      {"", nullptr},
  };
  for (const JsonCase &c : cases) {
    const auto got = JsonStringMember(c.json, "config");
    if (c.config) {
      // Stops the test here, since the next line dereferences `got`.
      ASSERT_TRUE(got.has_value()) << c.json;
      EXPECT_EQ(*got, c.config) << c.json;
    } else {
      EXPECT_FALSE(got.has_value()) << c.json;
    }
  }
}

// GNOME: a custom shortcut counts when it has a key and its command runs
// pelorin with the option.
TEST(GnomeBindings, ACustomShortcutWithAKeyBindsTheCommand) {
  constexpr const char *kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
  constexpr const char *kCustom = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
  GSettingsSchemaSource *source = g_settings_schema_source_get_default();
  // Looked up first because g_settings_new and its variants abort the program when a schema is not
  // installed.
  GSettingsSchema *schema = source ? g_settings_schema_source_lookup(source, kCustom, TRUE) : nullptr;
  if (!schema) GTEST_SKIP() << "GNOME's settings schemas are not installed";
  g_settings_schema_unref(schema);
  // Has to come before the first GSettings object: GIO picks its default backend once per process,
  // and the writes below must stay out of the user's own settings.
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);

  EXPECT_FALSE(kit::linuxos::GnomeBindsPelorin("--stop")) << "nothing bound";
  GSettings *keys = g_settings_new(kMediaKeys);
  // "no-slashes" is no valid settings path, which must begin and end with a slash. It stands
  // before custom1, so finding "--stop" there at the end shows that the reader gets past it.
  const char *paths[] = {"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/", "no-slashes",
                         "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom1/", nullptr};
  g_settings_set_strv(keys, "custom-keybindings", paths);
  GSettings *first = g_settings_new_with_path(kCustom, paths[0]);
  GSettings *second = g_settings_new_with_path(kCustom, paths[2]);
  g_settings_set_string(first, "command", "pelorin --fix");
  g_settings_set_string(first, "binding", "<Super>Return");
  g_settings_set_string(second, "command", "pelorin --stop");
  g_settings_set_string(second, "binding", "");
  // Key and command must come from the same shortcut: custom0 has a key but runs "--fix", custom1
  // runs "--stop" but has an empty binding.
  EXPECT_FALSE(kit::linuxos::GnomeBindsPelorin("--stop")) << "a shortcut without a key";
  EXPECT_TRUE(kit::linuxos::GnomeBindsPelorin("--fix"));
  g_settings_set_string(second, "binding", "<Super><Control>a");
  EXPECT_TRUE(kit::linuxos::GnomeBindsPelorin("--stop"));
  g_object_unref(second);
  g_object_unref(first);
  g_object_unref(keys);
}

} // namespace
