#include "link/update_link.h"

#include "kit/exceptions.h"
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

void TForm1::Button2Click() {
  const std::string address = UpdateAddress(PELORIN_HOME_URL, EditVer.Text());
  if (address.size() > kMaxAddressLength) {
    throw kit::Exception("The update address is too long to open (" + std::to_string(address.size()) +
                         " bytes, at most " + std::to_string(kMaxAddressLength) + ")");
  }
  if (!platform().openUrl(&native(), address)) {
    throw kit::Exception("The system could not open the update page " + address +
                         " (no web browser is set up, or it would not start)");
  }
}

void TForm1::Image1Click() { Button2Click(); }

} // namespace pelorin
