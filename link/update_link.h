#pragma once
// The update link: the publisher's page with the program's name and version
// in the query.

#include <string>
#include <string_view>

namespace pelorin {

// base + "?qq=" + module name + version, the version appended unchanged.
std::string UpdateAddress(std::string_view homeUrl, std::string_view version);

} // namespace pelorin
