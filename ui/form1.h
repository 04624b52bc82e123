#pragma once
// TForm1, the main window: its controls, timers and event handlers. The
// handlers live beside the subsystem they belong to (clicker/, link/, app/).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "clicker/hot_keys.h"
#include "kit/application.h"
#include "kit/form.h"

namespace pelorin {

class TForm1 : public kit::Form {
public:
  explicit TForm1(kit::Application &app);
  // The click thread reads this window's members: it ends first.
  ~TForm1() override { StopThreads(); }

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
  // Runs on the click thread: it reads only what was handed over to it.
  void Timer_ClickTimer(kit::Injector &input);

  // State changes the hot keys trigger.
  void FixPoint();
  void StopClicking();

protected:
  void OnCreate() override { FormCreate(); }
  void OnShow() override { FormShow(); }
  void OnDestroy() override { FormDestroy(); }
  void OnHotKey(std::uint32_t id) override { WMHotKey(id); }
  void OnControlChanged(int control) override;

private:
  // What a click tick needs from the window, as the window shows it now;
  // the UI thread hands it over whenever one of these controls changes.
  struct ClickInputs {
    std::string x, y;
    bool single = false;
    bool dbl = false;
  };
  void HandOverClickInputs();
  ClickInputs TakeClickInputs();

  kit::Platform &platform() { return app().platform(); }

  std::mutex clickInputsLock_;
  ClickInputs clickInputs_;
  // Clicks that cannot land are reported once per start of clicking.
  std::atomic<bool> blockedReported_{false};
};

} // namespace pelorin
