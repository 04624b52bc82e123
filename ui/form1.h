#pragma once
// TForm1, the main window: its controls, timers and event handlers. The
// handlers are in ui/; the rules they apply come from clicker/ and link/.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "clicker/click_controller.h"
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
  // A desktop that answers later tells how a key it was asked for turned out.
  void WMHotKeySettled(std::uint32_t id, kit::HotKeyOutcome outcome);
  // A command from another process (the command line): as its key or
  // button does.
  void RemoteCommand(int command);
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
  void OnHotKeySettled(std::uint32_t id, kit::HotKeyOutcome outcome) override { WMHotKeySettled(id, outcome); }
  void OnCommand(int command) override { RemoteCommand(command); }
  void OnControlChanged(int control) override;

private:
  // The UI thread hands what the window shows over to the click thread
  // whenever one of its controls changes.
  void HandOverClickInputs();
  struct HandedOver {
    ClickInputs inputs;
    // The start of clicking these inputs belong to.
    std::uint64_t run = 0;
  };
  HandedOver TakeClickInputs();

  kit::Platform &platform() { return app().platform(); }

  std::mutex clickInputsLock_;
  HandedOver handedOver_;
  // Starts and stops of clicking, counted on the UI thread.
  std::uint64_t runs_ = 0;
  // Clicks that cannot land are reported once per start of clicking: the
  // start whose report was raised last. A tick of an earlier start ending
  // late never takes the report from a later one.
  std::atomic<std::uint64_t> blockedReportedRun_{0};
  // The start whose input access was asked for last (click thread only).
  std::uint64_t accessAskedRun_ = 0;
  // What the desktop lets the program reach, read once at creation.
  kit::DesktopReach reach_;
  // The loss of the pointer the user was told of last: each loss is told
  // once, and again only after the pointer was seen in between.
  kit::PointerLoss pointerLossTold_ = kit::PointerLoss::NotLost;
  // Work posted to the UI thread holds this weakly: once the window is
  // gone it does nothing.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace pelorin
