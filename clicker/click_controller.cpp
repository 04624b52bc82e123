// The click controller: tracking the pointer, the start button, the click
// ticks, and the two state changes the hot keys trigger. State lives in the
// window's controls; the click thread acts on what they show at each tick,
// handed over to it whenever they change.

#include "kit/exceptions.h"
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
  blockedReported_ = false;
  Timer_Click.SetEnabled(true);
  // The period is taken bit for bit: a negative text gives a huge period.
  Timer_Click.SetInterval(static_cast<std::uint32_t>(kit::StrToInt(EditClickTime.Text())));
}

void TForm1::OnControlChanged(int control) {
  if (control == Edit_X.index() || control == Edit_Y.index() || control == RadioButton_C1.index() ||
      control == RadioButton_C2.index()) {
    HandOverClickInputs();
  }
}

void TForm1::HandOverClickInputs() {
  ClickInputs now{Edit_X.Text(), Edit_Y.Text(), RadioButton_C1.Checked(), RadioButton_C2.Checked()};
  const std::lock_guard lock(clickInputsLock_);
  clickInputs_ = std::move(now);
}

TForm1::ClickInputs TForm1::TakeClickInputs() {
  const std::lock_guard lock(clickInputsLock_);
  return clickInputs_;
}

void TForm1::Timer_ClickTimer(kit::Injector &input) {
  const ClickInputs in = TakeClickInputs();
  const std::int32_t y = kit::StrToInt(in.y);
  const std::int32_t x = kit::StrToInt(in.x);
  // Beyond the screen the pointer stops at its edge, on every system.
  bool landed = input.moveTo(kit::ClampToRect({x, y}, input.screen()));
  if (in.single) landed = input.leftClick() && landed;
  if (in.dbl) {
    landed = input.leftClick() && landed;
    input.sleep(kDoubleClickPauseMs);
    landed = input.leftClick() && landed;
  }
  // Clicking goes on (the window at the point may change); the user is
  // told once that the clicks are not arriving.
  if (!landed && !blockedReported_.exchange(true)) throw kit::Exception(texts::kClicksBlocked);
}

void TForm1::StopClicking() {
  Timer_Click.SetEnabled(false);
  Timer_Click.SetInterval(0);
}

} // namespace pelorin
