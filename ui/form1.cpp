#include "ui/form1.h"

#include <utility>

#include "kit/exceptions.h"
#include "kit/int_text.h"
#include "link/update_link.h"
#include "ui/config.h"
#include "ui/form1_desc.h"
#include "ui/texts.h"

namespace pelorin {

TForm1::TForm1(kit::Application &app)
    : kit::Form(app, Form1Description()), Image1(control("Image1")), Edit_X(control("Edit_X")),
      Edit_Y(control("Edit_Y")), EditClickTime(control("EditClickTime")), RadioButton_C1(control("RadioButton_C1")),
      RadioButton_C2(control("RadioButton_C2")), EditVer(control("EditVer")), Button2(control("Button2")),
      Button3(control("Button3")), Button4(control("Button4")), Timer_Click(timer("Timer_Click")),
      TimerGetXY(timer("TimerGetXY")) {
  Image1.OnClick = [this] { Image1Click(); };
  Button2.OnClick = [this] { Button2Click(); };
  Button3.OnClick = [this] { Button3Click(); };
  Button4.OnClick = [this] { Button4Click(); };
  HandOverClickInputs();
  bindThreadTimer(Timer_Click, [this](kit::Injector &input) { Timer_ClickTimer(input); });
  Timer_Click.SetOnRunEnded([this] { StopClicking(); });
  bindTimer(TimerGetXY, [this] { TimerGetXYTimer(); });
}

// Window events.

void TForm1::FormCreate() {
  reach_ = platform().reach();
  HotKeyAtoms.acquire(platform(), native());
}

// Said once, with the window on screen.
void TForm1::FormShow() {
  platform().watchPointer(TimerGetXY.Enabled());
  if (!reach_.globalKeys) {
    const KeysToBind left = KeysLeftToBind(reach_, HotKeyAtoms.fixKeyTaken());
    if (const char *notice = texts::BindKeysYourself(left.fix, left.stop)) app().ShowMessage(notice);
  } else if (HotKeyAtoms.fixKeyLost()) {
    app().ShowMessage(texts::kFixKeyHeldElsewhere);
  }
  if (!reach_.pointerVisible) {
    pointerLossTold_ = kit::PointerLoss::Hidden; // said here already
    app().ShowMessage(texts::kPointerHidden);
  }
  if (!native().takesCommands()) app().ShowMessage(texts::kCommandsUnreachable);
}

void TForm1::FormDestroy() {
  platform().watchPointer(false);
  HotKeyAtoms.release(platform(), native());
}

void TForm1::WMHotKey(std::uint32_t wParam) {
  if (HotKeyAtoms.fixesPoint(wParam)) FixPoint();
  if (HotKeyAtoms.stopsClicking(wParam)) StopClicking();
}

void TForm1::WMHotKeySettled(std::uint32_t id, kit::HotKeyOutcome outcome) {
  const HotKeyTable::Settled lost = HotKeyAtoms.settled(id, outcome);
  if (!lost.fixKeyLost && !lost.stopKeyLost) return;
  // A desktop found to have no system-wide keys after all: said once.
  if (outcome == kit::HotKeyOutcome::Unavailable) {
    if (!reach_.globalKeys) return;
    reach_.globalKeys = false;
    const KeysToBind left = KeysLeftToBind(reach_, HotKeyAtoms.fixKeyTaken());
    if (const char *notice = texts::BindKeysYourself(left.fix, left.stop)) app().ShowMessage(notice);
    return;
  }
  // Not given by the user: the command is theirs to bind to a key, as where
  // the desktop has no keys (unless it is bound already).
  if (outcome == kit::HotKeyOutcome::Declined) {
    if (const char *notice =
            texts::BindKeysYourself(lost.fixKeyLost && !reach_.fixBound, lost.stopKeyLost && !reach_.stopBound)) {
      app().ShowMessage(notice);
    }
    return;
  }
  // Only a refusal is said: a desktop that failed or never answered took
  // the key from no one, and the key simply does nothing.
  if (outcome != kit::HotKeyOutcome::Refused) return;
  if (lost.fixKeyLost) app().ShowMessage(texts::kFixKeyHeldElsewhere);
  if (lost.stopKeyLost) app().ShowMessage(texts::kStopKeyHeldElsewhere);
}

void TForm1::RemoteCommand(int command) {
  const std::string &name = desc().commands.at(static_cast<std::size_t>(command));
  if (name == kFixCommand) FixPoint();
  if (name == kStopCommand) StopClicking();
  if (name == kStartCommand) {
    // The sender is answered first: a start may open a box (a field to fill
    // in, Ctrl+A held elsewhere) that would keep it waiting. The button is
    // then pressed from the loop, as a click on it comes; should the system
    // refuse to announce it now, the next announcement carries it.
    platform().post([this, alive = std::weak_ptr<int>(alive_)] {
      if (alive.expired() || app().terminated()) return;
      app().dispatch([this] { Button3Click(); });
    });
  }
}

// Tracking and clicking.

void TForm1::TimerGetXYTimer() {
  // Told once; the fields keep the last position meanwhile. Set first: the
  // box keeps ticks flowing while it is open.
  const kit::PointerLoss loss = platform().pointerLoss();
  if (loss != pointerLossTold_) {
    pointerLossTold_ = loss;
    if (loss != kit::PointerLoss::NotLost) app().ShowMessage(texts::PointerLost(loss));
  }
  kit::Point pos;
  // When the pointer cannot be read the fields keep the last position.
  if (!platform().cursorPos(pos)) return;
  Edit_X.SetText(kit::IntToStr(pos.x));
  Edit_Y.SetText(kit::IntToStr(pos.y));
}

// Tracking never comes back, so Enter has nothing left to do here.
void TForm1::FixPoint() {
  TimerGetXY.SetEnabled(false);
  platform().watchPointer(false);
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
  // Ctrl+A is ours from here until clicking stops.
  const bool stopKeyHeld = HotKeyAtoms.takeStopKey(native());
  // The period is taken bit for bit: a negative text gives a huge period.
  Timer_Click.SetInterval(static_cast<std::uint32_t>(kit::StrToInt(EditClickTime.Text())));
  ++runs_;
  HandOverClickInputs();
  // Clicking runs on while this is open.
  // Without system-wide keys the user was told at start-up what to bind.
  if (!stopKeyHeld && reach_.globalKeys) app().ShowMessage(texts::kStopKeyHeldElsewhere);
}

void TForm1::OnControlChanged(int control) {
  if (control == Edit_X.index() || control == Edit_Y.index() || control == RadioButton_C1.index() ||
      control == RadioButton_C2.index()) {
    HandOverClickInputs();
  }
}

void TForm1::HandOverClickInputs() {
  HandedOver now{{Edit_X.Text(), Edit_Y.Text(), RadioButton_C1.Checked(), RadioButton_C2.Checked()}, runs_};
  const std::lock_guard lock(clickInputsLock_);
  handedOver_ = std::move(now);
}

TForm1::HandedOver TForm1::TakeClickInputs() {
  const std::lock_guard lock(clickInputsLock_);
  return handedOver_;
}

void TForm1::Timer_ClickTimer(kit::Injector &input) {
  const HandedOver now = TakeClickInputs();
  // Each start asks for input where the desktop wants consent; a refusal
  // ends that start with nothing clicked, and the next start asks again.
  if (accessAskedRun_ != now.run) {
    accessAskedRun_ = now.run;
    const kit::InputAccess access = input.request();
    if (access == kit::InputAccess::Refused) throw kit::ERunEnded(texts::kClicksNotAllowed);
    if (access == kit::InputAccess::Ended) throw kit::ERunEnded(texts::kInputSessionEnded);
    if (access == kit::InputAccess::Failed)
      throw kit::ERunEnded(texts::ClicksNotAsked(input.failureKind(), input.failure()));
    // Clicking stopped while the desktop was asked: the grant clicks nothing.
    if (TakeClickInputs().run != now.run) return;
  }
  if (ClickTick(input, now.inputs)) return;
  // An input session the desktop ended stops clicking: nothing may land
  // anywhere else.
  if (input.access() != kit::InputAccess::Granted) throw kit::ERunEnded(texts::kInputSessionEnded);
  // Clicking goes on (the window at the point may change); the user is
  // told once per start that the clicks are not arriving.
  if (blockedReportedRun_.exchange(now.run) != now.run) throw kit::Exception(texts::kClicksBlocked);
}

void TForm1::StopClicking() {
  // A tick waiting for the desktop's consent sees the stop once it has its
  // answer, before it clicks.
  ++runs_;
  HandOverClickInputs();
  Timer_Click.SetEnabled(false);
  Timer_Click.SetInterval(0);
  HotKeyAtoms.releaseStopKey(native());
}

// The update link.

void TForm1::Button2Click() {
  const std::string address = UpdateAddress(PELORIN_HOME_URL, texts::kModuleName, EditVer.Text());
  if (address.size() > kMaxAddressLength) {
    throw kit::Exception(texts::UpdateAddressTooLong(address.size(), kMaxAddressLength));
  }
  if (!platform().openUrl(&native(), address)) throw kit::Exception(texts::UpdatePageNotOpened(address));
}

void TForm1::Image1Click() { Button2Click(); }

// Closing the main window ends the program.
void TForm1::Button4Click() { Close(); }

} // namespace pelorin
