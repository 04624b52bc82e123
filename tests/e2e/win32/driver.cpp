/*
 * Starts the program under test as a separate process, drives its form with window messages and
 * injected input, and records the mouse and key messages that reach a window of the test's own.
 * Pelorin starts a copy and waits for its form; Command starts one with arguments and gathers its
 * output on two reader threads. Recorder runs its window on a thread of its own, which fills lists
 * that the test's thread reads under one mutex. A test acts and then polls with WaitFor, which
 * pumps the calling thread's messages between checks. The remaining helpers read the screen, build
 * session paths and change the DPI in the registry for the life of an object.
 */
#include "driver.h"

#include <algorithm>
#include <cwchar>
#include <optional>
#include <stdexcept>
#include <string>

#include "kit/win32/control_id.h"
#include "kit/win32/utf16.h"
#include "ui/form1_desc.h"

namespace e2e {

namespace {

// The call returns the length without the terminator, or the size it needs when the buffer is too
// small. The buffer holds 1040 characters: a path of 1039 fits, one of 1040 answers 1041 and is
// refused, not cut short.
std::wstring exePath() {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetEnvironmentVariableW(L"PELORIN_EXE", buf, static_cast<DWORD>(std::size(buf)));
  if (n == 0 || n >= std::size(buf)) throw std::runtime_error("PELORIN_EXE is not set");
  return std::wstring(buf, n);
}

// CreateProcessW failed: the system's error code and the command line, read
// at once (before anything else can change the thread's last error).
std::runtime_error CannotStart(const std::wstring &cmd) {
  const DWORD error = GetLastError();
  return std::runtime_error("cannot start Pelorin.exe: CreateProcessW failed with error " + std::to_string(error) +
                            " for " + kit::win32::Narrow(cmd));
}

struct FindMain {
  DWORD pid;
  HWND found;
};

// Visibility is part of the match, so the constructor goes on waiting while the form exists but
// does not show yet. Returning FALSE ends the enumeration at the first match; with none, found
// stays null.
BOOL CALLBACK findMain(HWND hwnd, LPARAM lp) {
  auto *f = reinterpret_cast<FindMain *>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == f->pid && ClassName(hwnd) == "TForm1" && IsWindowVisible(hwnd)) {
    f->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

struct FindChild {
  int id;
  HWND found;
};

// EnumChildWindows also goes down into children of children, so a control nested in another one is
// found by its id too.
BOOL CALLBACK findChild(HWND hwnd, LPARAM lp) {
  auto *f = reinterpret_cast<FindChild *>(lp);
  if (GetDlgCtrlID(hwnd) == f->id) {
    f->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

struct FindBoxes {
  DWORD pid;
  std::vector<Box> *out;
};

// Sorts the static controls of a message box: one of the icon type sets hasIcon, another one gives
// the text. Empty texts are passed over, so they cannot wipe out a text already found.
BOOL CALLBACK boxChild(HWND hwnd, LPARAM lp) {
  auto *box = reinterpret_cast<Box *>(lp);
  if (ClassName(hwnd) != "Static" || !IsWindowVisible(hwnd)) return TRUE;
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  // The type is a number in the low bits, not a flag, so it is masked out and compared whole.
  // SS_ICON is 3: testing its bits alone would also match SS_CENTER (1) and SS_RIGHT (2), which
  // are text.
  if ((style & SS_TYPEMASK) == SS_ICON) {
    if (SendMessageW(hwnd, STM_GETICON, 0, 0) != 0) box->hasIcon = true;
  } else {
    const std::string t = WindowText(hwnd);
    if (!t.empty()) box->text = t;
  }
  return TRUE;
}

// Takes the visible dialogs of the process (#32770 is the system's dialog class). A box caught
// before its text is filled in is listed with an empty text, which waitBox takes as not ready.
BOOL CALLBACK findBoxes(HWND hwnd, LPARAM lp) {
  auto *f = reinterpret_cast<FindBoxes *>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == f->pid && ClassName(hwnd) == "#32770" && IsWindowVisible(hwnd)) {
    Box box;
    box.hwnd = hwnd;
    box.caption = WindowText(hwnd);
    EnumChildWindows(hwnd, boxChild, reinterpret_cast<LPARAM>(&box));
    f->out->push_back(box);
  }
  return TRUE;
}

} // namespace

// The condition is tried again after the deadline, so a zero timeout still checks once and a
// change during the last pump counts. It may be called many times and must bear that; the timeout
// does not interrupt a slow one.
bool WaitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (condition()) return true;
    Pump(10ms);
  }
  return condition();
}

// The body runs before the time is looked at, so even a zero duration handles the waiting messages
// once. Only messages of the calling thread are handled; the recorder's window has its own loop.
void Pump(std::chrono::milliseconds duration) {
  const auto end = Clock::now() + duration;
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  } while (Clock::now() < end);
}

namespace {

// Sends a message and waits for the answer, up to a generous bound: a long
// text crosses Wine's server slowly on a busy machine, and a program
// starved of the processor can look hung to the system for a while.
bool ask(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, DWORD_PTR *result = nullptr) {
  // The return value says whether an answer came at all, and the answer itself goes through
  // result. An answer of 0 is thus not mistaken for a timeout.
  return SendMessageTimeoutW(hwnd, msg, wp, lp, SMTO_NORMAL, 30000, result) != 0;
}

} // namespace

// Asks with WM_GETTEXT because GetWindowTextW does not fetch the text of a control in another
// process. The length leaves out the terminator, hence the extra character: for "150" the buffer
// holds 4, 3 are reported copied, and the resize drops the rest. The text can change between the
// two messages, so the second count decides.
std::string WindowText(HWND hwnd) {
  DWORD_PTR length = 0;
  ask(hwnd, WM_GETTEXTLENGTH, 0, 0, &length);
  std::wstring buf(static_cast<std::size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  ask(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), &copied);
  buf.resize(static_cast<std::size_t>(copied));
  return U(buf);
}

std::string ClassName(HWND hwnd) {
  wchar_t buf[256];
  const int n = GetClassNameW(hwnd, buf, 256);
  return U(std::wstring(buf, static_cast<std::size_t>(n > 0 ? n : 0)));
}

// Turns a control's name into its index in the form's description and that into the dialog id. An
// unknown name throws, so a misspelt name in a test fails at once.
int ControlDlgId(const std::string &name) {
  const int index = pelorin::Form1Description().indexOf(name);
  if (index < 0) throw std::runtime_error("unknown control " + name);
  return kit::win32::ControlId(index);
}

Pelorin::Pelorin() {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // Quoted, so that a path with spaces stays one argument. CreateProcessW may write to the command
  // line it is given, so it gets a string of its own.
  std::wstring cmd = L"\"" + exePath() + L"\"";
  const auto launched = Clock::now();
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &process_)) {
    throw CannotStart(cmd);
  }
  WaitFor(
      [&] {
        FindMain f{process_.dwProcessId, nullptr};
        EnumWindows(findMain, reinterpret_cast<LPARAM>(&f));
        window_ = f.found;
        // Taken at the check that first sees the form, so it includes up to one polling interval
        // beyond the real time.
        if (window_) launchTime_ = Clock::now() - launched;
        return window_ != nullptr;
      },
      20s);
  if (!window_) throw std::runtime_error("Pelorin's window did not show");
}

Pelorin::~Pelorin() {
  // End it as a user would, so that it releases what it holds; force it
  // only when it does not go.
  for (int attempt = 0; attempt < 3 && running(); ++attempt) {
    // The boxes are listed anew on each attempt, as another may have opened since. With three
    // waits of 3 s and the 5 s after a forced end, the waits for the process add up to 14 s at
    // most.
    for (const Box &box : boxes()) closeBox(box);
    close();
    waitExit(3s);
  }
  if (running()) {
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, 5000);
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

HWND Pelorin::control(const std::string &name) const {
  FindChild f{ControlDlgId(name), nullptr};
  EnumChildWindows(window_, findChild, reinterpret_cast<LPARAM>(&f));
  if (!f.found) throw std::runtime_error("no control " + name);
  return f.found;
}

std::string Pelorin::text(const std::string &name) const { return WindowText(control(name)); }

// Sent, not posted: the call waits for the control's answer, so w outlives the use of its pointer,
// and a click posted afterwards finds the new text in the field.
void Pelorin::setText(const std::string &name, const std::string &text) const {
  const std::wstring w = W(text);
  ask(control(name), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w.c_str()));
}

// Posted, not sent: a click may open a modal box, and a sent message would not return until that
// box was closed. The caller has to wait for the effect of the click itself.
void Pelorin::click(const std::string &name) const { PostMessageW(control(name), BM_CLICK, 0, 0); }

bool Pelorin::checked(const std::string &name) const {
  DWORD_PTR result = 0;
  ask(control(name), BM_GETCHECK, 0, 0, &result);
  return result == BST_CHECKED;
}

void Pelorin::close() const { PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0); }

// A process handle is signalled once the process ends, so a zero wait that times out means it
// still runs. The exit code would not tell: a process may end with the very value that stands for
// running.
bool Pelorin::running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

bool Pelorin::waitExit(std::chrono::milliseconds timeout) const {
  return WaitFor([&] { return !running(); }, timeout);
}

bool Pelorin::waitWindowGone(std::chrono::milliseconds timeout) const {
  // Polled without pumping or sleeping long, so that the moment it goes
  // is seen within a millisecond or two.
  const auto end = Clock::now() + timeout;
  // A window that is hidden but not yet destroyed counts as gone as well.
  while (IsWindow(window_) && IsWindowVisible(window_)) {
    if (Clock::now() > end) return false;
    Sleep(1);
  }
  return true;
}

std::vector<Box> Pelorin::boxes() const {
  std::vector<Box> out;
  FindBoxes f{process_.dwProcessId, &out};
  EnumWindows(findBoxes, reinterpret_cast<LPARAM>(&f));
  return out;
}

// Unlike boxes(), this takes hidden dialogs too and sends them no message, so a program too busy
// to answer does not hold it up.
std::vector<HWND> Pelorin::boxWindows() const {
  struct Find {
    DWORD pid;
    std::vector<HWND> found;
  } find{process_.dwProcessId, {}};
  EnumWindows(
      [](HWND hwnd, LPARAM lp) -> BOOL {
        auto *f = reinterpret_cast<Find *>(lp);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner == f->pid && ClassName(hwnd) == "#32770") f->found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&find));
  return find.found;
}

// Looks only at the first box listed and waits until it has a text. The caller's box is written
// only on success.
bool Pelorin::waitBox(Box &box, std::chrono::milliseconds timeout) const {
  return WaitFor(
      [&] {
        const auto all = boxes();
        if (all.empty() || all.front().text.empty()) return false;
        box = all.front();
        return true;
      },
      timeout);
}

// Posts what the OK button would send and returns at once; wait for boxes() to become empty before
// relying on it being closed.
void Pelorin::closeBox(const Box &box) { PostMessageW(box.hwnd, WM_COMMAND, IDOK, 0); }

// Pipes are made in every mode, but the program gets them only for Pipes and ClosedOut. In the
// other modes the readers meet the end of the pipe as soon as the writing ends are closed here, so
// out() and err() give empty texts.
Command::Command(const std::wstring &args, Streams streams) {
  const bool handDown = streams == Streams::Pipes || streams == Streams::ClosedOut;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outWrite, errWrite;
  if (!CreatePipe(&outRead_, &outWrite, &inherit, 0) || !CreatePipe(&errRead_, &errWrite, &inherit, 0)) {
    throw std::runtime_error("no pipe");
  }
  // Only the writing ends may pass to the program. If it held a reading end too, closing ours for
  // ClosedOut would not break the pipe, and its writes would not fail.
  SetHandleInformation(outRead_, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead_, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (handDown) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
  }
  std::wstring cmd = L"\"" + exePath() + L"\" " + args;
  const DWORD flags = streams == Streams::None ? DETACHED_PROCESS : 0;
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, handDown, flags, nullptr, nullptr, &si, &process_)) {
    throw CannotStart(cmd);
  }
  // The program has its own copies by now. A pipe ends only when its last writing end is closed,
  // so keeping these open would leave the readers, and then join(), waiting forever.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (streams == Streams::ClosedOut) {
    CloseHandle(outRead_);
    outRead_ = nullptr;
  }
  const auto readAll = [](HANDLE pipe, std::string &text) {
    char buf[4096];
    DWORD got = 0;
    while (pipe && ReadFile(pipe, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
  };
  // One thread for each stream: reading one to its end first could leave the program stuck writing
  // to the other once that pipe was full. Each thread fills its own string, which is read only
  // after join().
  outReader_ = std::thread([this, readAll] { readAll(outRead_, out_); });
  errReader_ = std::thread([this, readAll] { readAll(errRead_, err_); });
}

// The order matters: the program is ended first so that its pipes end, then the readers are
// joined, and only then are the handles they read from closed. outRead_ alone can be null, after
// ClosedOut.
Command::~Command() {
  if (running()) kill();
  join();
  if (outRead_) CloseHandle(outRead_);
  CloseHandle(errRead_);
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

bool Command::running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

// Blocks without pumping messages, unlike Pelorin::waitExit.
bool Command::waitExit(std::chrono::milliseconds timeout) const {
  return WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

// TerminateProcess only asks for the end; after the wait running() is false and the exit code is
// final.
void Command::kill(DWORD code) {
  TerminateProcess(process_.hProcess, code);
  WaitForSingleObject(process_.hProcess, INFINITE);
}

void Command::join() {
  // The pipes end once every process holding their writing ends has.
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
}

// Meaningful only once the process has ended, so call waitExit or kill first; until then the
// system gives its still-running value.
DWORD Command::exitCode() {
  DWORD code = 0;
  GetExitCodeProcess(process_.hProcess, &code);
  return code;
}

// Waits for the pipe to end, so on a program that still runs it blocks until that program closes
// its output.
std::string Command::out() {
  join();
  return out_;
}

std::string Command::err() {
  join();
  return err_;
}

Recorder::Recorder(RECT rect) {
  // The pointer off the window while it maps: a window mapped under the
  // pointer gets an enter event with the pointer's old position, which can
  // reach Wine after a later move and put the pointer back.
  SetCursorPos(rect.right + 100, rect.bottom + 100);
  thread_ = std::thread([this, rect] { run(rect); });
  // Up once its loop answers.
  WaitFor(
      [&] {
        // The handle is stored before the loop starts, so it is not enough by itself; an answer to
        // WM_NULL shows that the thread is taking messages.
        DWORD_PTR result = 0;
        return hwnd_ != nullptr && ask(hwnd_, WM_NULL, 0, 0, &result);
      },
      10s);
}

// WM_QUIT makes GetMessageW return 0, so run() leaves its loop and destroys the window itself, as
// only the thread that made a window may do. The join keeps the lists alive until then.
Recorder::~Recorder() {
  if (threadId_) PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  if (thread_.joinable()) thread_.join();
}

void Recorder::run(RECT rect) {
  static const wchar_t kClass[] = L"PelorinTestRecorder";
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_CROSS);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = kClass;
  RegisterClassExW(&wc); // no CS_DBLCLKS: every press arrives as a press
  HWND hwnd =
      CreateWindowExW(WS_EX_TOPMOST, kClass, L"Recorder", WS_POPUP | WS_VISIBLE | WS_BORDER, rect.left, rect.top,
                      rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, wc.hInstance, nullptr);
  // Messages sent while the window is being created come before this, find no object and go to the
  // default handling.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  threadId_ = GetCurrentThreadId();
  hwnd_ = hwnd;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  DestroyWindow(hwnd);
}

LRESULT CALLBACK Recorder::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto *self = reinterpret_cast<Recorder *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  struct Kind {
    UINT msg;
    bool down;
    Button button;
  };
  static constexpr Kind kKinds[] = {
      {WM_LBUTTONDOWN, true, Button::Left},   {WM_LBUTTONUP, false, Button::Left},
      {WM_RBUTTONDOWN, true, Button::Right},  {WM_RBUTTONUP, false, Button::Right},
      {WM_MBUTTONDOWN, true, Button::Middle}, {WM_MBUTTONUP, false, Button::Middle},
  };
  for (const Kind &kind : kKinds) {
    if (!self || msg != kind.msg) continue;
    // The coordinates are signed 16-bit values: 0xFFFE is -2, a point left of or above the client
    // area, and would read as 65534 without the cast. They are then turned into screen points,
    // which tests compare with the points they asked for.
    POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    ClientToScreen(hwnd, &p);
    std::lock_guard lock(self->mutex_);
    self->events_.push_back({kind.down, p, Clock::now(), kind.button});
    return 0;
  }
  if (self && msg == WM_KEYDOWN) {
    std::lock_guard lock(self->mutex_);
    self->keys_.push_back(static_cast<UINT>(wp));
    // Stored at the same index as the key, so the order between keys and button events is kept.
    // After two full clicks a key notes 4, and whatever button event has an index of 4 or more
    // came later.
    self->eventsBeforeKeys_.push_back(self->events_.size());
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

std::vector<Recorder::Event> Recorder::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::size_t Recorder::downCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [](const Event &e) { return e.down; }));
}

// The lock is taken inside events(), which hands out a copy; locking here too would take the same
// mutex twice on one thread.
std::vector<Recorder::Event> Recorder::downs() const {
  std::vector<Event> out;
  for (const Event &e : events()) {
    if (e.down) out.push_back(e);
  }
  return out;
}

std::vector<UINT> Recorder::keys() const {
  std::lock_guard lock(mutex_);
  return keys_;
}

std::size_t Recorder::keyCount(UINT vk) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count(keys_.begin(), keys_.end(), vk));
}

// Answers for the first arrival of the key, even when it was pressed again later, and -1 when it
// has not arrived.
long Recorder::eventsBeforeKey(UINT vk) const {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == vk) return static_cast<long>(eventsBeforeKeys_[i]);
  }
  return -1;
}

// All three lists go under one lock: keys_ and eventsBeforeKeys_ must stay the same length, and
// the counts refer to positions in events_.
void Recorder::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
  keys_.clear();
  eventsBeforeKeys_.clear();
}

namespace {

// Being in the foreground is not enough: keys go to the window that has the focus within the
// foreground thread, so both are checked.
bool hasFocus(HWND hwnd, DWORD thread) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetForegroundWindow() == hwnd && GetGUIThreadInfo(thread, &info) && info.hwndFocus == hwnd;
}

} // namespace

bool Recorder::focus() const {
  if (hasFocus(hwnd_, threadId_)) return true;
  SetForegroundWindow(hwnd_);
  return WaitFor([&] { return hasFocus(hwnd_, threadId_); }, 10s);
}

bool Recorder::pressUntilItArrives(WORD vk, bool ctrl, std::chrono::milliseconds timeout) const {
  // Counted beforehand, so that an earlier arrival of the same key is not taken for this one.
  const std::size_t before = keyCount(vk);
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    // Another window may have taken the focus meanwhile (a box that opens).
    if (!focus()) continue;
    PressKey(vk, ctrl);
    // The next press only once this one had time to arrive: how long that
    // takes decides nothing but how many presses go to the holder.
    if (WaitFor([&] { return keyCount(vk) > before; }, 100ms)) {
      // Earlier presses may still be on their way here: a marker key
      // pressed now arrives after them.
      const std::size_t markers = keyCount(kDrainKey);
      PressKey(kDrainKey);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      // The marker gets at least 10 s even when the timeout is nearly used up: 300 ms left becomes
      // 10 s, 15 s left stays 15 s. The call can therefore outlast its timeout.
      return WaitFor([&] { return keyCount(kDrainKey) > markers; }, std::max<std::chrono::milliseconds>(left, 10s));
    }
  }
  return false;
}

// The events go out in one SendInput call, so other input cannot fall between them. With ctrl
// there are four: Ctrl down, key down, key up, Ctrl up; without it, the middle two.
void PressKey(WORD vk, bool ctrl) {
  std::vector<INPUT> in;
  auto key = [&](WORD k, bool up) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = k;
    i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    in.push_back(i);
  };
  if (ctrl) key(VK_CONTROL, false);
  key(vk, false);
  key(vk, true);
  if (ctrl) key(VK_CONTROL, true);
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

bool MovePointer(int x, int y) {
  // Wine moves the X pointer only when it can grab it for a moment and says
  // nothing when it cannot; it answers GetCursorPos from its own record of
  // the move until 100 ms have passed, then from the X pointer. So the move
  // is checked against a reading taken after that, and made again until the
  // X pointer is there: by way of a point beside it, as Wine skips a move to
  // where its record already is.
  const auto end = Clock::now() + 10s;
  do {
    SetCursorPos(x + 1, y);
    SetCursorPos(x, y);
    Pump(200ms);
    POINT at;
    if (GetCursorPos(&at) && at.x == x && at.y == y) return true;
  } while (Clock::now() < end);
  return false;
}

} // namespace e2e

namespace e2e {

// The result is indexed by row, then column, from the top left of rect, whose right and bottom
// edges are not included.
std::vector<std::vector<COLORREF>> ScreenPixels(const RECT &rect) {
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h; // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, w, h, screen, rect.left, rect.top, SRCCOPY);
  // GDI may hold drawing calls back in a batch; the copy has to be finished before the bitmap's
  // memory is read directly.
  GdiFlush();
  std::vector<std::vector<COLORREF>> rows(static_cast<std::size_t>(h));
  const auto *px = static_cast<const DWORD *>(bits);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const DWORD p = px[y * w + x];
      // A pixel is stored as 0x00RRGGBB while a COLORREF is 0x00BBGGRR, so the channels are taken
      // apart and put together again: 0x00FF8000 becomes 0x000080FF.
      rows[static_cast<std::size_t>(y)].push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    }
  }
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return rows;
}

bool SaveScreenRect(const RECT &rect, const std::wstring &path) {
  const auto rows = ScreenPixels(rect);
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  // 24-bit rows, bottom-up, each padded to four bytes, as BMP files store them.
  const DWORD stride = static_cast<DWORD>((w * 3 + 3) & ~3);
  // A width of 5 has 15 bytes of colour, and (15 + 3) & ~3 makes a row of 16; the vector's zeros
  // fill the odd byte.
  std::vector<BYTE> bits(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    BYTE *out = bits.data() + static_cast<std::size_t>(stride) * static_cast<std::size_t>(h - 1 - y);
    for (const COLORREF c : rows[static_cast<std::size_t>(y)]) {
      *out++ = GetBValue(c);
      *out++ = GetGValue(c);
      *out++ = GetRValue(c);
    }
  }
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = w;
  header.biHeight = h;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  // A 24-bit image has no palette, so its pixels start right after the two headers, at 14 + 40 =
  // 54 bytes.
  fh.bfOffBits = sizeof fh + sizeof header;
  fh.bfSize = fh.bfOffBits + static_cast<DWORD>(bits.size());
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  const bool ok = WriteFile(file, &fh, sizeof fh, &n, nullptr) &&
                  WriteFile(file, &header, sizeof header, &n, nullptr) &&
                  WriteFile(file, bits.data(), static_cast<DWORD>(bits.size()), &n, nullptr);
  CloseHandle(file);
  return ok;
}

namespace {

// Can only clear the flag, never set it, so one visible child still waiting to be painted decides
// the result. Hidden children are passed over, as they get no painting.
BOOL CALLBACK childPainted(HWND hwnd, LPARAM lp) {
  RECT r;
  if (IsWindowVisible(hwnd) && GetUpdateRect(hwnd, &r, FALSE)) *reinterpret_cast<bool *>(lp) = false;
  return TRUE;
}

} // namespace

bool Painted(HWND hwnd) {
  RECT r;
  // FALSE asks for no erasing, so looking does not itself start any drawing in the window.
  if (GetUpdateRect(hwnd, &r, FALSE)) return false;
  bool all = true;
  EnumChildWindows(hwnd, childPainted, reinterpret_cast<LPARAM>(&all));
  return all;
}

// Z: is the drive on which Wine shows the Unix root: a session of /tmp/s and a.bmp give
// Z:/tmp/s/a.bmp. The result is empty when the variable is unset or too long.
std::wstring SessionPath(const std::wstring &relative) {
  wchar_t buf[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableW(L"PELORIN_SESSION", buf, static_cast<DWORD>(std::size(buf)));
  if (n == 0 || n >= std::size(buf)) return {};
  return L"Z:" + std::wstring(buf, n) + L"/" + relative;
}

void ClickAt(int x, int y) {
  SetCursorPos(x, y);
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, in, sizeof(INPUT));
}

bool PressAndRelease(int x1, int y1, int x2, int y2, const std::function<bool()> &pressTaken) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  // Each button event only once the pointer is really there: Wine may skip
  // a move, and a release sent then lands where the press was.
  MovePointer(x1, y1);
  in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  SendInput(1, &in, sizeof(INPUT));
  // Waits for the press to take effect before moving on; without a condition it counts as taken.
  // On a timeout the move and the release still follow, so the button is not left down, and the
  // result tells the caller.
  const bool taken = !pressTaken || WaitFor(pressTaken, 10s);
  MovePointer(x2, y2);
  in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &in, sizeof(INPUT));
  return taken;
}

namespace {

// A value of another type than DWORD counts as absent, just as a missing one does.
std::optional<DWORD> dwordValue(HKEY root, const std::wstring &key, const wchar_t *name) {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

// The keys of the display sources that carry a DPI of their own (Wine 10's),
// found from the device map as Wine finds them: \Device\VideoN names a key
// under HKLM, seen through the current hardware profile.
std::vector<std::wstring> displaySourcesWithDpi() {
  std::vector<std::wstring> keys;
  HKEY map = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\VIDEO", 0, KEY_QUERY_VALUE, &map) != ERROR_SUCCESS) {
    return keys;
  }
  const std::wstring machine = L"\\Registry\\Machine\\";
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    wchar_t data[1024];
    DWORD nameLength = static_cast<DWORD>(std::size(name));
    // Room for one character is held back, since a registry string may be stored without its
    // terminator: at most 2046 of the 2048 bytes are filled, and the terminator is set below.
    DWORD dataSize = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    const LONG r = RegEnumValueW(map, i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE *>(data), &dataSize);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    data[dataSize / sizeof(wchar_t)] = L'\0';
    const std::wstring target = data;
    if (target.size() <= machine.size() || _wcsnicmp(target.c_str(), machine.c_str(), machine.size()) != 0) continue;
    // The machine prefix is cut off and the rest hung under the profile:
    // \Registry\Machine\System\A becomes System\CurrentControlSet\Hardware
    // Profiles\Current\System\A.
    const std::wstring key = L"System\\CurrentControlSet\\Hardware Profiles\\Current\\" + target.substr(machine.size());
    if (dwordValue(HKEY_LOCAL_MACHINE, key, L"Dpi")) keys.push_back(key);
  }
  RegCloseKey(map);
  return keys;
}

} // namespace

DesktopDpi::DesktopDpi(DWORD dpi) {
  set(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", dpi);
  for (const std::wstring &key : displaySourcesWithDpi()) set(HKEY_LOCAL_MACHINE, key, L"Dpi", dpi);
}

// The old state is noted before the write. A value that did not exist is marked so, and its 0 is
// only a filler: the destructor deletes such a value instead of writing it back.
void DesktopDpi::set(HKEY root, const std::wstring &key, const wchar_t *name, DWORD dpi) {
  const std::optional<DWORD> before = dwordValue(root, key, name);
  saved_.push_back({root, key, name, before.has_value(), before.value_or(0)});
  RegSetKeyValueW(root, key.c_str(), name, REG_DWORD, &dpi, sizeof dpi);
}

DesktopDpi::~DesktopDpi() {
  // Undone from last to first, so that a value set twice ends as it began: with 96 saved first and
  // 120 second, 120 is written back and then 96.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->existed) {
      RegSetKeyValueW(it->root, it->key.c_str(), it->name, REG_DWORD, &it->before, sizeof it->before);
    } else {
      RegDeleteKeyValueW(it->root, it->key.c_str(), it->name);
    }
  }
}

} // namespace e2e
