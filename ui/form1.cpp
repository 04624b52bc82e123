#include "ui/form1.h"

#include "ui/form1_desc.h"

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
  bindTimer(TimerGetXY, [this] { TimerGetXYTimer(); });
}

} // namespace pelorin
