/*
 * Joins the pieces in order, unescaped: "h", "App" and "1.2" give "h?qq=App1.2".
 */
#include "link/update_link.h"

namespace pelorin {

std::string UpdateAddress(std::string_view homeUrl, std::string_view moduleName, std::string_view version) {
  std::string address(homeUrl);
  address += "?qq=";
  address += moduleName;
  address += version;
  return address;
}

} // namespace pelorin
