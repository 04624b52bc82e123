#pragma once
// Reading what the user has bound to keys in the desktop's own settings:
// does a key run `pelorin <option>`? Pure text rules, shared by the
// desktops that can read their bindings (sway's configuration over its IPC
// socket, GNOME's custom shortcuts in GSettings). Anything not understood
// counts as not bound, so the user is told what to bind.

#include <optional>
#include <string>
#include <string_view>

namespace kit::linuxos {

// A command line (a shell's words, quotes and `sh -c '...'` included) that
// runs a program named `pelorin` (any folder) with `option` among its
// arguments.
bool RunsPelorin(std::string_view command, std::string_view option);

// A sway configuration's text with a `bindsym` or `bindcode` (in any mode,
// flags and line continuations allowed, `bindsym { ... }` blocks too)
// whose command runs `pelorin <option>`.
bool SwayConfigBinds(std::string_view config, std::string_view option);

// The string member `name` of the JSON object `json` at its top level,
// unescaped; nothing when it is missing or the text is not such an object.
std::optional<std::string> JsonStringMember(std::string_view json, std::string_view name);

} // namespace kit::linuxos
