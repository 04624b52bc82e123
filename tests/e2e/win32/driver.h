#pragma once
// Drives the real Pelorin.exe from outside, as assistive tools and test
// tools do: window enumeration, WM_GETTEXT / WM_SETTEXT, posted BM_CLICK,
// and keys and pointer moves injected with SendInput.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/win32/utf16.h"

namespace e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The program's own UTF-16 conversions.
inline std::wstring W(const std::string &utf8) { return kit::win32::Widen(utf8); }
inline std::string U(const std::wstring &utf16) { return kit::win32::Narrow(utf16); }

// Polls until the condition holds or the time is up.
bool WaitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout);
void Pump(std::chrono::milliseconds duration); // sleeps while pumping this thread's messages

std::string WindowText(HWND hwnd);
std::string ClassName(HWND hwnd);

// A message box of the driven process.
struct Box {
  HWND hwnd = nullptr;
  std::string caption;
  std::string text;
  bool hasIcon = false;
};

class Pelorin {
public:
  Pelorin();  // launches Pelorin.exe (PELORIN_EXE) and waits for its window to show
  ~Pelorin(); // ends it if still running
  Pelorin(const Pelorin &) = delete;
  Pelorin &operator=(const Pelorin &) = delete;

  HWND window() const { return window_; }
  HWND control(const std::string &name) const;
  std::string text(const std::string &name) const;
  void setText(const std::string &name, const std::string &text) const;
  void click(const std::string &name) const; // posted BM_CLICK
  bool checked(const std::string &name) const;
  void close() const; // the caption's close box
  bool running() const;
  bool waitExit(std::chrono::milliseconds timeout) const;
  // Waits until the window is destroyed or hidden; false when it stays.
  bool waitWindowGone(std::chrono::milliseconds timeout) const;
  std::vector<Box> boxes() const;       // visible message boxes, topmost first
  std::vector<HWND> boxWindows() const; // message boxes made, shown or not yet
  bool waitBox(Box &box, std::chrono::milliseconds timeout) const;
  static void closeBox(const Box &box);
  DWORD pid() const { return process_.dwProcessId; }
  HANDLE process() const { return process_.hProcess; }
  // From CreateProcess to the visible window.
  Clock::duration launchTime() const { return launchTime_; }

private:
  PROCESS_INFORMATION process_{};
  Clock::duration launchTime_{};
  HWND window_ = nullptr;
};

// Pelorin.exe started with arguments. Ended, if still running, when this
// goes.
class Command {
public:
  enum class Streams {
    // Its output and errors into pipes read as it goes (so it never blocks
    // on a full one), as a redirection in a command prompt.
    Pipes,
    // As Pipes, but its standard output is a pipe nobody reads: the reading
    // end is closed before it writes.
    ClosedOut,
    // No streams and no handles, as from the desktop.
    None,
  };
  explicit Command(const std::wstring &args, Streams streams = Streams::Pipes);
  ~Command();
  Command(const Command &) = delete;
  Command &operator=(const Command &) = delete;

  DWORD pid() const { return process_.dwProcessId; }
  HANDLE process() const { return process_.hProcess; }
  bool running() const;
  // Waits for its end; false when it still runs.
  bool waitExit(std::chrono::milliseconds timeout) const;
  // Once ended: its exit code, and all it wrote (the readers joined).
  DWORD exitCode();
  std::string out();
  std::string err();
  // Ends it at once with the code.
  void kill(DWORD code = 99);

private:
  void join();
  PROCESS_INFORMATION process_{};
  HANDLE outRead_ = nullptr, errRead_ = nullptr;
  std::string out_, err_;
  std::thread outReader_, errReader_;
};

// A Win32 window that records mouse-button presses and releases with their
// button, time and screen position, and the keys it receives. It runs its
// own message loop on a thread of the driver.
class Recorder {
public:
  enum class Button { Left, Right, Middle };
  struct Event {
    bool down;
    POINT screen;
    Clock::time_point when;
    Button button = Button::Left;
  };

  explicit Recorder(RECT screenRect);
  ~Recorder();
  std::vector<Event> events() const;
  std::vector<Event> downs() const;
  std::size_t downCount() const; // presses so far, without copying them
  std::vector<UINT> keys() const;
  std::size_t keyCount(UINT vk) const; // presses of key vk so far
  // How many button events arrived before the first press of key vk, in
  // the order the input reached this window; -1 if it has not arrived.
  long eventsBeforeKey(UINT vk) const;
  void clear();
  // Brings it to the foreground with the keyboard focus and waits until it
  // has them; false when it does not get them in time.
  bool focus() const;
  // Presses the key (with Ctrl) with the focus here until a press arrives
  // here. While another program holds the key as a hot key, its presses go
  // there; the first that arrives was pressed after that program gave it
  // back. Returns once every press made has arrived or was taken (a press
  // of kDrainKey tells); false when none arrives in time.
  bool pressUntilItArrives(WORD vk, bool ctrl = false, std::chrono::milliseconds timeout = 20s) const;
  static constexpr WORD kDrainKey = VK_F14;
  HWND hwnd() const { return hwnd_; }

private:
  static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
  void run(RECT rect);

  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<UINT> keys_;
  std::vector<std::size_t> eventsBeforeKeys_; // events_.size() at each key
  std::atomic<HWND> hwnd_{nullptr};
  std::atomic<DWORD> threadId_{0};
  std::thread thread_;
};

// Keys and pointer as a user would press and move them. PressKey does not
// wait: the caller waits for what the key must bring about. MovePointer
// waits until the pointer is there; false when it does not get there.
void PressKey(WORD vk, bool ctrl = false);
bool MovePointer(int x, int y);

// The dialog ID of a control of the main window, from the program's own
// description of it.
int ControlDlgId(const std::string &name);

} // namespace e2e

namespace e2e {

// Sets the desktop's resolution for programs started from now on, and puts
// back what was there afterwards. Wine reads the system DPI
// (GetDpiForSystem, the screen's LOGPIXELSY) from LogPixels in
// HKCU\Control Panel\Desktop as each program starts; Wine 8 gives it as
// every monitor's DPI too. Wine 10 gives a monitor a DPI of its own (what
// GetDpiForWindow and GetDpiForMonitor give a per-monitor-aware program),
// kept with its display source: the desktop process copies LogPixels there
// once, as the session starts, and each program reads it from there as it
// starts. So it is set there too, on every source that has one. (On
// Windows a new LogPixels counts only from the next sign-in; a monitor's
// scale is the user's choice in the display settings.)
class DesktopDpi {
public:
  explicit DesktopDpi(DWORD dpi);
  ~DesktopDpi();
  DesktopDpi(const DesktopDpi &) = delete;
  DesktopDpi &operator=(const DesktopDpi &) = delete;

private:
  struct Saved {
    HKEY root;
    std::wstring key;
    const wchar_t *name;
    bool existed;
    DWORD before;
  };
  void set(HKEY root, const std::wstring &key, const wchar_t *name, DWORD dpi);
  std::vector<Saved> saved_;
};

// While it lives, the calling thread sees windows in the screen's own
// pixels, as a per-monitor-aware tool does. To a thread that is not DPI
// aware, Windows (and Wine 10) give the window of a per-monitor-aware
// program on a monitor above 96 DPI scaled down to 96 DPI.
class PerMonitorAware {
public:
  PerMonitorAware() : previous_(SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {}
  ~PerMonitorAware() {
    if (previous_) SetThreadDpiAwarenessContext(previous_);
  }
  PerMonitorAware(const PerMonitorAware &) = delete;
  PerMonitorAware &operator=(const PerMonitorAware &) = delete;

private:
  DPI_AWARENESS_CONTEXT previous_;
};

// The screen's pixels in a rectangle, top row first, as COLORREFs.
std::vector<std::vector<COLORREF>> ScreenPixels(const RECT &rect);
// Saves the screen rectangle as a 24-bit BMP file.
bool SaveScreenRect(const RECT &rect, const std::wstring &path);
// True when the window and every window in it have nothing left to paint
// (works across processes).
bool Painted(HWND hwnd);
// The test session's folder (Unix path mapped to Z:), or empty.
std::wstring SessionPath(const std::wstring &relative);
// A real left click at a screen point.
void ClickAt(int x, int y);
// The left button pressed at one point and released at another. When
// pressTaken is given, the pointer moves on only once it holds (false if
// it does not in time; the button is released all the same).
bool PressAndRelease(int x1, int y1, int x2, int y2, const std::function<bool()> &pressTaken = {});

} // namespace e2e
