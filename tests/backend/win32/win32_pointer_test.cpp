// The Windows platform's pointer under Wine: every move shows at the next
// read, also one by SetCursorPos, which is no input (nothing tells of it),
// from this process or another.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/win32/win32_platform.h"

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

} // namespace
