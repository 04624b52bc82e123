#pragma once
// The application object: title, main window, message loop, and the place
// where errors that escape a handler are shown.

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/form.h"
#include "kit/platform.h"

namespace kit {

class Application {
public:
  explicit Application(Platform &platform);
  ~Application();
  Application(const Application &) = delete;
  Application &operator=(const Application &) = delete;

  void Initialize() {}
  const std::string &Title() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }

  // Constructs a window; the first one becomes the main window. Its create
  // event runs after construction; an error there is reported. Throws
  // EOutOfResources when the system cannot make the window.
  template <class F> F &CreateForm() {
    auto form = std::make_unique<F>(*this);
    F &ref = *form;
    forms_.push_back(std::move(form));
    if (!mainForm_) mainForm_ = &ref;
    dispatch([&] { static_cast<Form &>(ref).OnCreate(); });
    return ref;
  }

  // Shows the main window and runs the loop until the application
  // terminates; then the windows are hidden, their destroy events run, and
  // they are destroyed.
  void Run();
  void Terminate();
  bool terminated() const { return terminated_; }

  // Runs the destroy events and destroys the windows (once).
  void DestroyForms();

  // The notice: a modal box captioned with the title, one "OK".
  void ShowMessage(std::string_view text);
  // The error report for an error that escaped a handler.
  void ShowException(const std::exception &error);

  // Runs a handler; an error that escapes it is reported and the program
  // goes on.
  template <class Fn> void dispatch(Fn &&handler) noexcept {
    try {
      handler();
    } catch (const std::exception &error) {
      ShowException(error);
    }
  }

  Platform &platform() { return platform_; }
  Form *mainForm() { return mainForm_; }

private:
  Platform &platform_;
  std::string title_;
  std::vector<std::unique_ptr<Form>> forms_;
  Form *mainForm_ = nullptr;
  std::atomic<bool> terminated_{false}; // read by worker threads too
  bool destroyed_ = false;
};

} // namespace kit
