// The click controller: tracking the pointer, the start button, the click
// ticks, and the two state changes the hot keys trigger. State lives in the
// window's controls and is read again as text at every use.

#include "kit/int_text.h"
#include "ui/form1.h"
#include "ui/texts.h"

namespace pelorin {

namespace {
constexpr std::uint32_t kDoubleClickPauseMs = 100;
}

void TForm1::TimerGetXYTimer() {
  kit::Point pos;
  // When the pointer cannot be read the fields keep the last position.
  if (!platform().cursorPos(pos)) return;
  Edit_X.SetText(kit::IntToStr(pos.x));
  Edit_Y.SetText(kit::IntToStr(pos.y));
}

// Tracking never comes back, so Enter has nothing left to do here.
void TForm1::FixPoint() {
  TimerGetXY.SetEnabled(false);
  HotKeyAtoms.releaseFixKey(native());
}

void TForm1::Button3Click() {
  if (Edit_X.Text().empty() || Edit_Y.Text().empty()) {
    app().ShowMessage(texts::kSetPoint);
    return;
  }
  if (EditClickTime.Text().empty()) {
    app().ShowMessage(texts::kSetPeriod);
    return;
  }
  Timer_Click.SetEnabled(true);
  // The period is taken bit for bit: a negative text gives a huge period.
  Timer_Click.SetInterval(static_cast<std::uint32_t>(kit::StrToInt(EditClickTime.Text())));
}

void TForm1::Timer_ClickTimer() {
  const std::int32_t y = kit::StrToInt(Edit_Y.Text());
  const std::int32_t x = kit::StrToInt(Edit_X.Text());
  kit::Platform &p = platform();
  p.setCursorPos({x, y});
  if (RadioButton_C1.Checked()) {
    p.mouse(kit::MouseAction::LeftDown);
    p.mouse(kit::MouseAction::LeftUp);
  }
  if (RadioButton_C2.Checked()) {
    p.mouse(kit::MouseAction::LeftDown);
    p.mouse(kit::MouseAction::LeftUp);
    p.sleep(kDoubleClickPauseMs);
    p.mouse(kit::MouseAction::LeftDown);
    p.mouse(kit::MouseAction::LeftUp);
  }
}

void TForm1::StopClicking() {
  Timer_Click.SetEnabled(false);
  Timer_Click.SetInterval(0);
}

} // namespace pelorin
