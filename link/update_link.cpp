#include "link/update_link.h"

#include "ui/config.h"
#include "ui/form1.h"
#include "ui/texts.h"

namespace pelorin {

std::string UpdateAddress(std::string_view homeUrl, std::string_view version) {
  std::string address(homeUrl);
  address += "?qq=";
  address += texts::kModuleName;
  address += version;
  return address;
}

void TForm1::Button2Click() { platform().openUrl(&native(), UpdateAddress(PELORIN_HOME_URL, EditVer.Text())); }

void TForm1::Image1Click() { Button2Click(); }

} // namespace pelorin
