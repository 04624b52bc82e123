/*
 * Ties a window's description to its native window and turns the window's events into handler
 * calls. The constructor makes the native window first, then the controls in the order of the
 * description, so one index serves the description, controls_ and the native window alike. Clicks,
 * hot keys and commands run through the application's dispatch and are dropped once it has
 * terminated; a control's change goes straight to OnControlChanged, even then.
 */
#include "kit/form.h"

#include <stdexcept>

#include "kit/application.h"
#include "kit/exceptions.h"

namespace kit {

std::string Control::Text() const { return form_.native_->text(index_); }

void Control::SetText(std::string_view text) {
  // While setHolds_ is true the window still shows set_, so repeating a text neither reads nor
  // writes the native control.
  if (setHolds_ && set_ == text) return;
  if (form_.native_->text(index_) != text) form_.native_->setText(index_, text);
  // Set after the call: the change it tells of is our own.
  set_ = text;
  setHolds_ = true;
}

bool Control::Checked() const { return form_.native_->checked(index_); }

void Control::SetChecked(bool checked) {
  // The other buttons of the same parent are cleared first, so two are not checked at once.
  // Unchecking a button leaves the others alone.
  if (checked && desc().kind == ControlKind::RadioButton) {
    const FormDesc &d = form_.desc_;
    for (std::size_t i = 0; i < d.controls.size(); ++i) {
      const int other = static_cast<int>(i);
      if (other != index_ && d.controls[i].kind == ControlKind::RadioButton && d.controls[i].parent == desc().parent) {
        form_.native_->setChecked(other, false);
      }
    }
  }
  form_.native_->setChecked(index_, checked);
}

const ControlDesc &Control::desc() const { return form_.desc_.controls[static_cast<std::size_t>(index_)]; }

Form::Form(Application &app, const FormDesc &desc) : app_(app), desc_(desc) {
  native_ = app_.platform().createForm(desc_, *this);
  if (!native_) throw EOutOfResources("Error creating window");
  for (std::size_t i = 0; i < desc_.controls.size(); ++i) {
    controls_.push_back(std::make_unique<Control>(*this, static_cast<int>(i)));
  }
  for (const TimerDesc &t : desc_.timers) {
    timers_.push_back(std::make_unique<Timer>(app_, t.name, t.enabled, t.interval,
                                              t.ownThread ? Timer::Thread::Own : Timer::Thread::Ui));
  }
}

Form::~Form() {
  timers_.clear(); // stop every tick source before the window goes
  native_.reset();
}

Control &Form::control(std::string_view name) {
  const int index = desc_.indexOf(name);
  if (index < 0) throw std::out_of_range("no control named " + std::string(name));
  return *controls_[static_cast<std::size_t>(index)];
}

Timer &Form::timer(std::string_view name) {
  for (auto &t : timers_) {
    if (t->name() == name) return *t;
  }
  throw std::out_of_range("no timer named " + std::string(name));
}

void Form::Close() {
  // For a form other than the main one this does nothing, and its close box, which ends here too,
  // does nothing either.
  if (app_.mainForm() == this) app_.Terminate();
}

void Form::StopThreads() {
  for (auto &t : timers_) t->StopThread();
}

void Form::bindTimer(Timer &timer, std::function<void()> handler) {
  // Set within dispatch so that an error raised while setting the handler is shown like one from a
  // handler.
  app_.dispatch([&] { timer.SetOnTimer(std::move(handler)); });
}

void Form::bindThreadTimer(Timer &timer, std::function<void(Injector &)> handler) {
  app_.dispatch([&] { timer.SetOnThreadTimer(std::move(handler)); });
}

void Form::controlClicked(int control) {
  if (app_.terminated() || control < 0 || static_cast<std::size_t>(control) >= controls_.size()) return;
  const auto &handler = controls_[static_cast<std::size_t>(control)]->OnClick;
  if (handler) app_.dispatch(handler);
}

void Form::controlChanged(int control) {
  if (control < 0 || static_cast<std::size_t>(control) >= controls_.size()) return;
  // Cleared before the handler runs, so that a SetText() from there compares with the window's
  // real text and not with the remembered one.
  controls_[static_cast<std::size_t>(control)]->setHolds_ = false;
  OnControlChanged(control);
}

void Form::hotKey(std::uint32_t id) {
  if (app_.terminated()) return;
  app_.dispatch([&] { OnHotKey(id); });
}

void Form::hotKeySettled(std::uint32_t id, HotKeyOutcome outcome) {
  if (app_.terminated()) return;
  app_.dispatch([&] { OnHotKeySettled(id, outcome); });
}

void Form::commandReceived(int command) {
  if (app_.terminated() || command < 0 || static_cast<std::size_t>(command) >= desc_.commands.size()) return;
  app_.dispatch([&] { OnCommand(command); });
}

void Form::closeRequested() { Close(); }

} // namespace kit
