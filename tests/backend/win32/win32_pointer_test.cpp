// The Windows platform's pointer under Wine: every move shows at the next
// read, also one by SetCursorPos, which is no input (nothing tells of it),
// from this process or another; the click thread's buttons reach the window
// under the pointer each as itself, and a press and a release apart leave
// none down.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "kit/win32/win32_platform.h"
#include "kit/win32/win32_worker_thread.h"

namespace {

// Run as another process by the test below: puts the pointer where
// PELORIN_MOVE_TO ("x,y") says.
TEST(Win32Pointer, MovedByAnotherProcess) {
  const char *to = std::getenv("PELORIN_MOVE_TO");
  if (!to) GTEST_SKIP() << "the helper of EveryMoveShowsAtTheNextRead";
  int x = 0, y = 0;
  ASSERT_EQ(std::sscanf(to, "%d,%d", &x, &y), 2);
  ASSERT_TRUE(SetCursorPos(x, y));
}

// Moves the pointer from another process; true when it ran to its end.
bool MoveFromAnotherProcess(int x, int y) {
  wchar_t self[MAX_PATH];
  if (!GetModuleFileNameW(nullptr, self, MAX_PATH)) return false;
  std::wstring cmd = L"\"" + std::wstring(self) + L"\" --gtest_filter=Win32Pointer.MovedByAnotherProcess";
  const std::wstring to = std::to_wstring(x) + L"," + std::to_wstring(y);
  SetEnvironmentVariableW(L"PELORIN_MOVE_TO", to.c_str());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const bool started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableW(L"PELORIN_MOVE_TO", nullptr);
  if (!started) return false;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code == 0;
}

TEST(Win32Pointer, EveryMoveShowsAtTheNextRead) {
  if (std::getenv("PELORIN_MOVE_TO")) GTEST_SKIP();
  kit::win32::Win32Platform platform(GetModuleHandleW(nullptr), SW_HIDE);
  platform.watchPointer(true);
  struct Move {
    const char *how;
    int x, y;
    bool otherProcess;
  };
  const Move moves[] = {{"here", 100, 50, false},
                        {"here again", 140, 70, false},
                        {"another process", 160, 90, true},
                        {"another process again", 161, 90, true},
                        {"here, back", 100, 50, false}};
  kit::Point p;
  ASSERT_TRUE(platform.cursorPos(p));
  for (const Move &m : moves) {
    if (m.otherProcess) {
      ASSERT_TRUE(MoveFromAnotherProcess(m.x, m.y)) << m.how;
    } else {
      ASSERT_TRUE(SetCursorPos(m.x, m.y)) << m.how;
    }
    ASSERT_TRUE(platform.cursorPos(p)) << m.how;
    EXPECT_EQ(p.x, m.x) << m.how;
    EXPECT_EQ(p.y, m.y) << m.how;
  }
  platform.watchPointer(false);
}

// What reaches the window below, as "down left", "up right" and so on.
std::vector<std::string> buttonLog;

LRESULT CALLBACK LogButtons(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const char *what = nullptr;
  switch (msg) {
  case WM_LBUTTONDOWN: what = "down left"; break;
  case WM_LBUTTONUP: what = "up left"; break;
  case WM_RBUTTONDOWN: what = "down right"; break;
  case WM_RBUTTONUP: what = "up right"; break;
  case WM_MBUTTONDOWN: what = "down middle"; break;
  case WM_MBUTTONUP: what = "up middle"; break;
  default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
  buttonLog.push_back(what);
  return 0;
}

// Pumps this thread's messages until `done`, for a few seconds at most.
bool PumpUntil(const std::function<bool()> &done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  return true;
}

TEST(Win32Buttons, EachButtonArrivesAsItselfAndNoneStaysDown) {
  if (std::getenv("PELORIN_MOVE_TO")) GTEST_SKIP();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = LogButtons;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"PelorinButtonLog"; // no CS_DBLCLKS: every press comes as a press
  ASSERT_TRUE(RegisterClassExW(&wc));
  const HWND window = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"buttons", WS_POPUP | WS_VISIBLE, 200, 200, 200,
                                      200, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_TRUE(window);
  SetForegroundWindow(window);

  // The click thread takes one step at a time, handed over with a wake.
  std::atomic<int> asked{0}, done{0};
  std::function<bool(kit::Injector &)> step;
  std::atomic<bool> quit{false};
  auto worker = kit::win32::WorkerThread::start([&](kit::WorkerContext &c) {
    for (int taken = 0;;) {
      c.waitUntil(kit::WorkerContext::kForever);
      if (quit) return;
      for (; taken < asked; ++taken) {
        step(c.input());
        done = taken + 1;
      }
    }
  });
  ASSERT_TRUE(worker);
  // Ends the thread on every way out of the test, a failed check included.
  struct Stop {
    std::atomic<bool> &quit;
    kit::Worker &worker;
    ~Stop() {
      quit = true;
      worker.wake();
    }
  } stop{quit, *worker};
  const auto run = [&](std::function<bool(kit::Injector &)> what) {
    bool ok = false;
    step = [&, what](kit::Injector &input) { return ok = what(input); };
    const int n = ++asked;
    worker->wake();
    EXPECT_TRUE(PumpUntil([&] { return done == n; })) << "the click thread did not take the step";
    return ok;
  };
  const auto held = [] {
    return (GetKeyState(VK_LBUTTON) | GetKeyState(VK_RBUTTON) | GetKeyState(VK_MBUTTON)) & 0x8000;
  };

  ASSERT_TRUE(run([](kit::Injector &input) { return input.moveTo({300, 300}); }));
  const struct {
    kit::MouseButton button;
    std::string name;
    int key;
  } buttons[] = {{kit::MouseButton::Left, "left", VK_LBUTTON},
                 {kit::MouseButton::Right, "right", VK_RBUTTON},
                 {kit::MouseButton::Middle, "middle", VK_MBUTTON}};
  std::vector<std::string> expected;
  const auto arrived = [&](const char *what, std::vector<std::string> events) {
    SCOPED_TRACE(what);
    expected.insert(expected.end(), events.begin(), events.end());
    ASSERT_TRUE(PumpUntil([&] { return buttonLog.size() >= expected.size(); })) << "nothing arrived";
    ASSERT_EQ(buttonLog, expected);
  };
  for (const auto &b : buttons) {
    SCOPED_TRACE(b.name);
    const kit::MouseButton button = b.button;
    ASSERT_TRUE(run([button](kit::Injector &input) { return input.click(button); }));
    ASSERT_NO_FATAL_FAILURE(arrived("a click", {"down " + b.name, "up " + b.name}));
    EXPECT_FALSE(held()) << "after a click";
    ASSERT_TRUE(run([button](kit::Injector &input) { return input.press(button); }));
    ASSERT_NO_FATAL_FAILURE(arrived("a press alone", {"down " + b.name}));
    EXPECT_TRUE(GetKeyState(b.key) & 0x8000) << "held between press and release";
    ASSERT_TRUE(run([button](kit::Injector &input) { return input.release(button); }));
    ASSERT_NO_FATAL_FAILURE(arrived("the release", {"up " + b.name}));
    EXPECT_FALSE(held()) << "after the release";
  }
}

} // namespace
