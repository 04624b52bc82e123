#include "kit/application.h"

#include "kit/error_report.h"

namespace kit {

Application::Application(Platform &platform) : platform_(platform) {}

Application::~Application() { DestroyForms(); }

void Application::Run() {
  if (!mainForm_) return;
  if (!terminated_) {
    mainForm_->native().show();
    Form &main = *mainForm_;
    dispatch([&] { main.OnShow(); });
  }
  // Ended already (while being made, or from a box shown at once): the loop
  // takes that quit and returns at once, so none is left pending.
  platform_.runLoop();
}

void Application::Terminate() {
  if (terminated_) return;
  terminated_ = true;
  platform_.quitLoop();
}

void Application::DestroyForms() {
  if (destroyed_) return;
  destroyed_ = true;
  terminated_ = true;
  // Worker threads end first: nothing clicks once the window goes.
  for (auto &form : forms_) form->StopThreads();
  for (auto &form : forms_) form->native().hide();
  for (auto &form : forms_) {
    Form &f = *form;
    dispatch([&] { f.OnDestroy(); });
  }
  while (!forms_.empty()) forms_.pop_back();
  mainForm_ = nullptr;
}

void Application::ShowMessage(std::string_view text) {
  platform_.showNotice(title_, text, mainForm_ ? &mainForm_->native() : nullptr);
}

void Application::ShowException(const std::exception &error) {
  platform_.showErrorReport(title_, ErrorReportText(error.what()), mainForm_ ? &mainForm_->native() : nullptr);
}

} // namespace kit
