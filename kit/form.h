#pragma once
// A window built from its description, with its controls addressed by name
// and its UI timers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/form_desc.h"
#include "kit/platform.h"
#include "kit/timer.h"

namespace kit {

class Application;
class Form;

class Control {
public:
  Control(Form &form, int index) : form_(form), index_(index) {}
  Control(const Control &) = delete;
  Control &operator=(const Control &) = delete;

  // Current text; empty when nothing is typed.
  std::string Text() const;
  // Setting the text it already holds changes nothing, and costs no call to
  // the system when this text was the last one set and nothing changed it
  // since (the backend tells of every change).
  void SetText(std::string_view text);
  bool Checked() const;
  // Checking a choice clears the other choices of the same parent.
  void SetChecked(bool checked);

  std::function<void()> OnClick;

  const ControlDesc &desc() const;
  int index() const { return index_; }

private:
  friend class Form;

  Form &form_;
  int index_;
  // The text last set, while no change has been told since.
  std::string set_;
  bool setHolds_ = false;
};

class Form : private FormEvents {
public:
  // Throws EOutOfResources when the system cannot make the window.
  Form(Application &app, const FormDesc &desc);
  virtual ~Form();
  Form(const Form &) = delete;
  Form &operator=(const Form &) = delete;

  Control &control(std::string_view name);
  Timer &timer(std::string_view name);
  const FormDesc &desc() const { return desc_; }

  // Closing the main window terminates the application.
  void Close();
  // Ends the worker threads of the window's timers (each after its tick
  // under way).
  void StopThreads();
  // The system handle; the window exists (hidden) from construction on.
  std::uintptr_t Handle() const { return native_->handle(); }
  NativeForm &native() { return *native_; }
  Application &app() { return app_; }

protected:
  virtual void OnCreate() {}
  // Once, right after the main window first shows, before the loop runs.
  virtual void OnShow() {}
  virtual void OnDestroy() {}
  virtual void OnHotKey(std::uint32_t /*id*/) {}
  // How a key the desktop answers later for turned out.
  virtual void OnHotKeySettled(std::uint32_t /*id*/, HotKeyOutcome /*outcome*/) {}
  // Another process sent a command of the description (its index).
  virtual void OnCommand(int /*command*/) {}
  // A control's text or check changed (UI thread).
  virtual void OnControlChanged(int /*control*/) {}

  // Attaches a tick handler; a failure to start is reported, not thrown.
  void bindTimer(Timer &timer, std::function<void()> handler);
  void bindThreadTimer(Timer &timer, std::function<void(Injector &)> handler);

private:
  friend class Application;
  friend class Control;

  void controlClicked(int control) override;
  void controlChanged(int control) override;
  void hotKey(std::uint32_t id) override;
  void hotKeySettled(std::uint32_t id, HotKeyOutcome outcome) override;
  void commandReceived(int command) override;
  void closeRequested() override;

  Application &app_;
  const FormDesc &desc_;
  std::unique_ptr<NativeForm> native_;
  std::vector<std::unique_ptr<Control>> controls_;
  std::vector<std::unique_ptr<Timer>> timers_;
};

} // namespace kit
