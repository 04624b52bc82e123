#include "kit/win32/win32_worker_thread.h"

#include <algorithm>

#include <mmsystem.h>

#include <vector>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace kit::win32 {
namespace {

// Counts display changes told by the windows' WM_DISPLAYCHANGE.
std::atomic<std::uint32_t> g_displayChanges{0};

// How long the virtual screen read by the click thread is used at most
// without asking again, should a change go untold.
constexpr std::int64_t kScreenReadAgainNs = 1'000'000'000;

// Under Wine, how long before a deadline the waitable timer hands over to
// the precise pause: its wake comes up to a millisecond late (Wine's server
// times it in whole milliseconds), and a little more on a busy machine.
constexpr std::int64_t kPreciseLeadNs = 2'000'000;
// The longest precise pause in one go: no wake cuts it short, so a wake
// waits at most this long.
constexpr std::int64_t kPreciseSliceNs = 1'000'000;

// Wine's pause of a given length (NtDelayExecution, not alertable) is timed
// by the process itself, to the microsecond; its waitable timers and waits
// go through its server, which times them in whole milliseconds. Windows
// has no such export: its pauses follow the system's timer resolution.
using PreciseDelay = LONG(WINAPI *)(BOOLEAN, PLARGE_INTEGER);
PreciseDelay PreciseDelayOfWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return nullptr;
  return reinterpret_cast<PreciseDelay>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtDelayExecution")));
}

// Opts the process out of power throttling: a minimised or hidden clicker
// keeps its pace, and its timer resolution request stays in force.
// SetProcessInformation exists from Windows 8 on: looked up, not imported.
void KeepPaceWhenInBackground() {
  using SetInfo = BOOL(WINAPI *)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto set =
      kernel ? reinterpret_cast<SetInfo>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetProcessInformation")))
             : nullptr;
  if (!set) return;
  PROCESS_POWER_THROTTLING_STATE state{};
  state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
  state.ControlMask = PROCESS_POWER_THROTTLING_EXECUTION_SPEED | PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
  state.StateMask = 0; // off
  set(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state);
}

// The integrity level of a process (its mandatory label's RID), or -1 when
// its token cannot be read.
long IntegrityOf(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return -1;
  long level = -1;
  DWORD size = 0;
  GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
  if (size > 0) {
    std::vector<unsigned char> buffer(size);
    if (GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) {
      const auto *label = reinterpret_cast<const TOKEN_MANDATORY_LABEL *>(buffer.data());
      const PUCHAR count = GetSidSubAuthorityCount(label->Label.Sid);
      if (count && *count > 0) level = static_cast<long>(*GetSidSubAuthority(label->Label.Sid, *count - 1u));
    }
  }
  CloseHandle(token);
  return level;
}

// True when the window at `pt` belongs to a process with a higher integrity
// level than ours: the system then drops our injected input without a word
// (SendInput's result does not tell).
bool HigherRightsAt(POINT pt) {
  const HWND window = WindowFromPoint(pt);
  DWORD pid = 0;
  if (!window || !GetWindowThreadProcessId(window, &pid) || pid == GetCurrentProcessId()) return false;
  static const long own = IntegrityOf(GetCurrentProcess());
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return false; // cannot tell: assume the clicks land
  const long theirs = IntegrityOf(process);
  const DWORD error = GetLastError();
  CloseHandle(process);
  // A token we may not even read belongs to a higher level.
  if (theirs < 0) return error == ERROR_ACCESS_DENIED;
  return own >= 0 && theirs > own;
}

} // namespace

std::int64_t MonotonicNs() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return (c.QuadPart / frequency) * 1'000'000'000 + (c.QuadPart % frequency) * 1'000'000'000 / frequency;
}

std::unique_ptr<WorkerThread> WorkerThread::start(std::function<void(WorkerContext &)> body) {
  std::unique_ptr<WorkerThread> worker(new WorkerThread());
  worker->timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (!worker->timer_) {
    // Before Windows 10 1803: an ordinary timer, with the system's timer
    // resolution raised while clicking only (see block).
    worker->timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    worker->coarseTimer_ = true;
  }
  worker->wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr); // auto-reset: a wake is kept until taken
  if (!worker->timer_ || !worker->wake_) return nullptr;
  worker->preciseDelay_ = PreciseDelayOfWine();
  // Wine's precise pause wakes late by its own jitter only: as Linux's
  // timerfd, it needs a busy wait seldom.
  if (worker->preciseDelay_) worker->deadlines_ = DeadlineWait(DeadlineWait::Timer::Tight);
  KeepPaceWhenInBackground();
  try {
    worker->thread_ = std::thread([w = worker.get(), body = std::move(body)] { w->run(body); });
  } catch (...) {
    return nullptr;
  }
  return worker;
}

WorkerThread::~WorkerThread() {
  if (thread_.joinable()) thread_.join();
  if (raisedResolution_) timeEndPeriod(1); // the thread has ended: its state is ours now
  if (timer_) CloseHandle(timer_);
  if (wake_) CloseHandle(wake_);
}

void WorkerThread::run(const std::function<void(WorkerContext &)> &body) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  body(*this);
}

void WorkerThread::wake() {
  // Counted first: the event only ends a blocked wait, the count is what
  // the wait takes.
  wakes_.send();
  SetEvent(wake_);
}

std::int64_t WorkerThread::nowNs() { return MonotonicNs(); }

bool WorkerThread::setTimer(std::int64_t deadlineNs) {
  // Relative, in 100 ns units; a deadline already passed is "now".
  LARGE_INTEGER due;
  due.QuadPart = -((deadlineNs - MonotonicNs()) / 100);
  if (due.QuadPart > -1) due.QuadPart = -1;
  return SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) != FALSE;
}

void WorkerThread::block(std::int64_t at, bool wakeable) {
  // A wake seen through the count may leave the event set: the wait then
  // ends at once, empties it, and is asked again.
  if (at == kForever) {
    // Idle: the system's timer resolution is given back until clicking
    // starts again, so an idle program costs the machine nothing.
    if (raisedResolution_) timeEndPeriod(1);
    raisedResolution_ = false;
    WaitForSingleObject(wake_, INFINITE);
    return;
  }
  if (coarseTimer_ && !raisedResolution_) raisedResolution_ = timeBeginPeriod(1) == TIMERR_NOERROR;
  if (preciseDelay_) {
    // Wine: the waitable timer (which a wake ends) until shortly before the
    // deadline, then the precise pause in slices. Returning before `at` is
    // allowed: the deadline wait takes any wake and asks again.
    const std::int64_t leftNs = at - MonotonicNs();
    if (leftNs <= 0) return;
    if (leftNs <= kPreciseLeadNs) {
      LARGE_INTEGER delay;
      delay.QuadPart = -((std::min(leftNs, kPreciseSliceNs) + 99) / 100); // rounded up: never early
      preciseDelay_(FALSE, &delay);
      return;
    }
    at -= kPreciseLeadNs;
  }
  if (setTimer(at)) {
    const HANDLE handles[] = {timer_, wake_};
    WaitForMultipleObjects(wakeable ? 2 : 1, handles, FALSE, INFINITE);
    return;
  }
  // The system would not set the timer: a coarser wait, rounded up. Should
  // it still end early, the deadline wait asks again.
  const std::int64_t leftNs = at - MonotonicNs();
  if (leftNs <= 0) return;
  const DWORD ms = static_cast<DWORD>(std::min<std::int64_t>((leftNs + 999'999) / 1'000'000, INFINITE - 1));
  if (wakeable) {
    WaitForSingleObject(wake_, ms);
  } else {
    Sleep(ms);
  }
}

void WorkerThread::waitUntil(std::int64_t deadlineNs) {
  // Ended at once by a wake.
  SystemDeadlineClock clock(
      MonotonicNs, [this](std::int64_t at) { block(at, true); }, &wakes_);
  deadlines_.wait(clock, deadlineNs);
}

void NoteDisplayChange() { g_displayChanges.fetch_add(1, std::memory_order_release); }

Rect WorkerThread::screen() {
  // Read again only after a display change (or a second): under Wine each
  // of these four metrics costs several round trips to its server, more
  // than the rest of a click.
  const std::uint32_t changes = g_displayChanges.load(std::memory_order_acquire);
  const std::int64_t now = MonotonicNs();
  if (screenReadNs_ < 0 || changes != screenChanges_ || now - screenReadNs_ >= kScreenReadAgainNs) {
    screenChanges_ = changes;
    screenReadNs_ = now;
    // The virtual screen: every monitor, in physical pixels (the process is
    // aware of each monitor's DPI).
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    screen_ = {left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN), top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  }
  return screen_;
}

bool WorkerThread::moveTo(Point pos) { return SetCursorPos(pos.x, pos.y) != FALSE; }

namespace {
DWORD DownFlag(MouseButton button) {
  switch (button) {
  case MouseButton::Left: return MOUSEEVENTF_LEFTDOWN;
  case MouseButton::Right: return MOUSEEVENTF_RIGHTDOWN;
  case MouseButton::Middle: return MOUSEEVENTF_MIDDLEDOWN;
  }
  return MOUSEEVENTF_LEFTDOWN;
}

DWORD UpFlag(MouseButton button) {
  switch (button) {
  case MouseButton::Left: return MOUSEEVENTF_LEFTUP;
  case MouseButton::Right: return MOUSEEVENTF_RIGHTUP;
  case MouseButton::Middle: return MOUSEEVENTF_MIDDLEUP;
  }
  return MOUSEEVENTF_LEFTUP;
}
} // namespace

bool WorkerThread::send(std::initializer_list<DWORD> flags) {
  INPUT inputs[2]{};
  UINT count = 0;
  for (const DWORD flag : flags) {
    inputs[count].type = INPUT_MOUSE;
    inputs[count].mi.dwFlags = flag;
    ++count;
  }
  // Blocked by another thread, the secure desktop or a locked session: 0.
  const bool taken = SendInput(count, inputs, sizeof(INPUT)) == count;
  // Which window is under the point is asked again only now and then: it
  // costs system calls that a click every millisecond should not pay.
  POINT pt{};
  const std::int64_t now = MonotonicNs();
  if (now - rightsCheckedNs_ >= 500'000'000 && GetCursorPos(&pt)) {
    rightsCheckedNs_ = now;
    higherRights_ = HigherRightsAt(pt);
  }
  return taken && !higherRights_;
}

// Down and up in one call: nothing comes between them.
bool WorkerThread::click(MouseButton button) { return send({DownFlag(button), UpFlag(button)}); }
bool WorkerThread::press(MouseButton button) { return send({DownFlag(button)}); }
bool WorkerThread::release(MouseButton button) { return send({UpFlag(button)}); }

void WorkerThread::sleep(std::uint32_t ms) {
  // On the same timer as the ticks, as exact; no wake cuts it short.
  SystemDeadlineClock clock(
      MonotonicNs, [this](std::int64_t at) { block(at, false); }, nullptr);
  deadlines_.wait(clock, MonotonicNs() + static_cast<std::int64_t>(ms) * 1'000'000);
}

} // namespace kit::win32
