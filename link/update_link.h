#pragma once
// The update link: the publisher's page with the program's name and version
// in the query.

#include <cstddef>
#include <string>
#include <string_view>

namespace pelorin {

// home + "?qq=" + module name + version, the version appended unchanged.
std::string UpdateAddress(std::string_view homeUrl, std::string_view moduleName, std::string_view version);

// Longest address handed to the shell, in bytes. Command lines on Windows
// end at 32767 characters; a longer address would be cut or dropped by the
// system, so it is refused with an error instead.
inline constexpr std::size_t kMaxAddressLength = 32000;

} // namespace pelorin
