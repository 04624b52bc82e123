#include "clicker/click_controller.h"

#include "kit/int_text.h"
#include "kit/screen_layout.h"

namespace pelorin {

bool ClickTick(kit::Injector &input, const ClickInputs &in) {
  const std::int32_t y = kit::StrToInt(in.y);
  const std::int32_t x = kit::StrToInt(in.x);
  // Off every monitor the pointer stops at the nearest pixel of the nearest
  // monitor, on every system: never in a gap beside a smaller monitor,
  // where no click could land. A move that did not land leaves the pointer
  // elsewhere: no click there.
  if (!input.moveTo(kit::NearestOnMonitors({x, y}, input.monitors()))) return false;
  bool landed = true;
  if (in.single) landed = input.click(kit::MouseButton::Left) && landed;
  if (in.dbl) {
    landed = input.click(kit::MouseButton::Left) && landed;
    input.sleep(kDoubleClickPauseMs);
    landed = input.click(kit::MouseButton::Left) && landed;
  }
  return landed;
}

} // namespace pelorin
