#pragma once
// The Win32 backend: translates the platform interface into user32,
// kernel32 and shell32 calls.

#include <windows.h>

#include <cstdint>
#include <map>

#include "kit/platform.h"
#include "kit/posted_work.h"

namespace kit::win32 {

class Win32Platform final : public Platform {
public:
  Win32Platform(HINSTANCE instance, int showCommand);
  ~Win32Platform() override;

  std::unique_ptr<NativeForm> createForm(const FormDesc &desc, FormEvents &events) override;
  void runLoop() override;
  void quitLoop() override;

  void showNotice(std::string_view title, std::string_view text, NativeForm *owner) override;
  void showErrorReport(std::string_view title, std::string_view text, NativeForm *owner) override;

  bool startTimer(TimerSink &sink, std::uint32_t intervalMs) override;
  void stopTimer(TimerSink &sink) override;
  std::unique_ptr<Worker> startWorker(std::function<void(WorkerContext &)> body) override;
  std::int64_t nowNs() override;
  bool post(std::function<void()> work) override;

  DesktopReach reach() override { return {}; }
  // Asked for at each read: a move by another program's SetCursorPos,
  // which is no input, shows at the next read too.
  bool cursorPos(Point &pos) override;
  void watchPointer(bool) override {}

  std::uint16_t addAtom(std::string_view name) override;
  void deleteAtom(std::uint16_t atom) override;

  bool openUrl(NativeForm *owner, std::string_view url) override;
  int sendCommand(const FormDesc &desc, std::string_view command) override;

  HINSTANCE instance() const { return instance_; }

private:
  static LRESULT CALLBACK timerWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  HINSTANCE instance_;
  int showCommand_;
  bool comInitialised_ = false;
  HWND timerWindow_ = nullptr;
  UINT_PTR nextTimerId_ = 1; // never reused: a late tick of a stopped timer finds nothing
  std::map<UINT_PTR, TimerSink *> timers_;
  std::map<TimerSink *, UINT_PTR> timerIds_;
  // Work posted by other threads, announced by a message to the timer
  // window.
  PostedWork posted_;
  HWND mainWindow_ = nullptr;
  bool consoleHandler_ = false;
};

} // namespace kit::win32
