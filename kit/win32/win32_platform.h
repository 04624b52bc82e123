#pragma once
// The Win32 backend: translates the platform interface into user32,
// kernel32 and shell32 calls.

#include <windows.h>

#include <cstdint>
#include <map>

#include "kit/platform.h"
#include "kit/pointer_cache.h"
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
  // While watched, the pointer is asked for only after input came (the
  // session's last input time moved) or once a second (kit/pointer_cache.h).
  bool cursorPos(Point &pos) override;
  void watchPointer(bool on) override { pointer_.setWatching(pointerServer_, on); }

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

  struct PointerServer final : PointerCache::Server {
    bool ask(Point &pos) override;
    void listen(bool) override {} // the last input time is looked at on each read
  };
  PointerServer pointerServer_;
  PointerCache pointer_;
  DWORD lastInput_ = 0;
};

} // namespace kit::win32
