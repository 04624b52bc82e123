#include "kit/win32/win32_platform.h"

#include <objbase.h>
#include <shellapi.h>

#include <atomic>

#include "kit/win32/utf16.h"
#include "kit/win32/win32_commands.h"
#include "kit/win32/win32_form.h"
#include "kit/win32/win32_worker_thread.h"

namespace kit::win32 {
namespace {
constexpr wchar_t kTimerWindowClass[] = L"KitTimerWindow";
constexpr UINT kRunPostedMessage = WM_APP + 1;

HWND ownerOf(NativeForm *owner) { return owner ? reinterpret_cast<HWND>(owner->handle()) : nullptr; }

// The main window, for Ctrl+C in the console the program writes to.
std::atomic<HWND> g_consoleEndWindow{nullptr};

// Runs on a thread of the system's: the window closes from its own loop,
// as its close box would, and the program ends as usual.
BOOL WINAPI onConsoleEnd(DWORD event) {
  const HWND window = g_consoleEndWindow.load();
  if (!window) return FALSE;
  switch (event) {
  case CTRL_C_EVENT:
  case CTRL_BREAK_EVENT: return PostMessageW(window, WM_CLOSE, 0, 0);
  case CTRL_CLOSE_EVENT:
    // The process ends once this returns: the program gets the time the
    // system allows to let its buttons go and end by itself.
    if (!PostMessageW(window, WM_CLOSE, 0, 0)) return FALSE;
    Sleep(4000);
    return TRUE;
  default: return FALSE;
  }
}
} // namespace

Win32Platform::Win32Platform(HINSTANCE instance, int showCommand)
    : instance_(instance), showCommand_(showCommand),
      posted_([this] { return timerWindow_ && PostMessageW(timerWindow_, kRunPostedMessage, 0, 0) != FALSE; }) {
  comInitialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = timerWindowProc;
  wc.hInstance = instance_;
  wc.lpszClassName = kTimerWindowClass;
  // A message-only window: modal loops dispatch its ticks too. Without it
  // every UI timer and posted report would be lost: createForm then fails.
  if (!RegisterClassExW(&wc)) return;
  timerWindow_ = CreateWindowExW(0, kTimerWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_, nullptr);
  if (timerWindow_) SetWindowLongPtrW(timerWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32Platform::~Win32Platform() {
  if (consoleHandler_) {
    g_consoleEndWindow.store(nullptr);
    SetConsoleCtrlHandler(onConsoleEnd, FALSE);
  }
  for (const auto &[id, sink] : timers_) KillTimer(timerWindow_, id);
  timers_.clear();
  if (timerWindow_) DestroyWindow(timerWindow_);
  if (comInitialised_) CoUninitialize();
}

std::unique_ptr<NativeForm> Win32Platform::createForm(const FormDesc &desc, FormEvents &events) {
  if (!timerWindow_) return nullptr;
  auto form = std::make_unique<Win32Form>(instance_, showCommand_, desc, events);
  if (!form->complete()) return nullptr;
  if (!mainWindow_) {
    mainWindow_ = form->hwnd();
    // Ctrl+C and Ctrl+Break in a console the program attached to (the
    // command line's), and closing that console, close the main window.
    g_consoleEndWindow.store(mainWindow_);
    consoleHandler_ = SetConsoleCtrlHandler(onConsoleEnd, TRUE) != FALSE;
  }
  return form;
}

void Win32Platform::runLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root && root == mainWindow_ && IsDialogMessageW(root, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Win32Platform::quitLoop() { PostQuitMessage(0); }

void Win32Platform::showNotice(std::string_view title, std::string_view text, NativeForm *owner) {
  MessageBoxW(ownerOf(owner), Widen(text).c_str(), Widen(title).c_str(), MB_OK);
}

void Win32Platform::showErrorReport(std::string_view title, std::string_view text, NativeForm *owner) {
  MessageBoxW(ownerOf(owner), Widen(text).c_str(), Widen(title).c_str(), MB_OK | MB_ICONERROR);
}

bool Win32Platform::startTimer(TimerSink &sink, std::uint32_t intervalMs) {
  stopTimer(sink);
  if (!timerWindow_) return false;
  // The system's UI timer: WM_TIMER comes only when the queue holds nothing
  // else, so painting and input always go first. Beyond USER_TIMER_MAXIMUM
  // the system takes that maximum.
  const UINT_PTR id = nextTimerId_++;
  if (!SetTimer(timerWindow_, id, intervalMs, nullptr)) return false;
  timers_[id] = &sink;
  timerIds_[&sink] = id;
  return true;
}

void Win32Platform::stopTimer(TimerSink &sink) {
  const auto it = timerIds_.find(&sink);
  if (it == timerIds_.end()) return;
  KillTimer(timerWindow_, it->second);
  timers_.erase(it->second);
  timerIds_.erase(it);
}

std::unique_ptr<Worker> Win32Platform::startWorker(std::function<void(WorkerContext &)> body) {
  return WorkerThread::start(std::move(body));
}

std::int64_t Win32Platform::nowNs() { return MonotonicNs(); }

bool Win32Platform::post(std::function<void()> work) { return posted_.post(std::move(work)); }

LRESULT CALLBACK Win32Platform::timerWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto *self = reinterpret_cast<Win32Platform *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_TIMER) {
    if (self) {
      const auto it = self->timers_.find(wp);
      if (it != self->timers_.end()) it->second->tick(); // may stop or restart this very timer
    }
    return 0;
  }
  if (msg == kRunPostedMessage) {
    if (self) self->posted_.runAll();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

bool Win32Platform::cursorPos(Point &pos) {
  POINT p;
  if (!GetCursorPos(&p)) return false;
  pos = {static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)};
  return true;
}

std::uint16_t Win32Platform::addAtom(std::string_view name) { return GlobalAddAtomW(Widen(name).c_str()); }

void Win32Platform::deleteAtom(std::uint16_t atom) { GlobalDeleteAtom(atom); }

bool Win32Platform::openUrl(NativeForm *owner, std::string_view url) {
  // No box of the shell's own: a refusal is reported by the caller.
  const std::wstring address = Widen(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.hwnd = ownerOf(owner);
  info.lpFile = address.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) != FALSE;
}

int Win32Platform::sendCommand(const FormDesc &desc, std::string_view command) { return SendCommand(desc, command); }

} // namespace kit::win32
