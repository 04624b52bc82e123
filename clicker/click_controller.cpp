#include "clicker/click_controller.h"

#include "kit/int_text.h"

namespace pelorin {

bool ClickTick(kit::Injector &input, const ClickInputs &in) {
  const std::int32_t y = kit::StrToInt(in.y);
  const std::int32_t x = kit::StrToInt(in.x);
  // Beyond the screen the pointer stops at its edge, on every system.
  // A move that did not land leaves the pointer elsewhere: no click there.
  if (!input.moveTo(kit::ClampToRect({x, y}, input.screen()))) return false;
  bool landed = true;
  if (in.single) landed = input.leftClick() && landed;
  if (in.dbl) {
    landed = input.leftClick() && landed;
    input.sleep(kDoubleClickPauseMs);
    landed = input.leftClick() && landed;
  }
  return landed;
}

} // namespace pelorin
