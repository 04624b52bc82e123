#pragma once
// TForm1, the main window: its controls, timers and event handlers. The
// handlers live beside the subsystem they belong to (clicker/, link/, app/).

#include <cstdint>

#include "clicker/hot_keys.h"
#include "kit/application.h"
#include "kit/form.h"

namespace pelorin {

class TForm1 : public kit::Form {
public:
  explicit TForm1(kit::Application &app);

  kit::Control &Image1;
  kit::Control &Edit_X;
  kit::Control &Edit_Y;
  kit::Control &EditClickTime;
  kit::Control &RadioButton_C1;
  kit::Control &RadioButton_C2;
  kit::Control &EditVer;
  kit::Control &Button2;
  kit::Control &Button3;
  kit::Control &Button4;
  kit::Timer &Timer_Click;
  kit::Timer &TimerGetXY;

  HotKeyTable HotKeyAtoms;

  // Event handlers.
  void FormCreate();
  void FormShow();
  void FormDestroy();
  void WMHotKey(std::uint32_t wParam);
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Image1Click();
  void TimerGetXYTimer();
  void Timer_ClickTimer();

  // State changes the hot keys trigger.
  void FixPoint();
  void StopClicking();

protected:
  void OnCreate() override { FormCreate(); }
  void OnShow() override { FormShow(); }
  void OnDestroy() override { FormDestroy(); }
  void OnHotKey(std::uint32_t id) override { WMHotKey(id); }

private:
  kit::Platform &platform() { return app().platform(); }
};

} // namespace pelorin
