// The Windows platform's pointer under Wine: while the fields follow it, a
// move that comes as input (the session's last input time moves) is seen
// at the next read, not at the read once a second (kit/pointer_cache.h,
// unit-tested, decides when to ask).

#include <windows.h>

#include <gtest/gtest.h>

#include "kit/win32/win32_platform.h"
#include "kit/win32/worker_thread.h"

namespace {

TEST(Win32Pointer, AMoveThatComesAsInputIsSeenAtTheNextRead) {
  kit::win32::Win32Platform platform(GetModuleHandleW(nullptr), SW_HIDE);
  platform.watchPointer(true);
  ASSERT_TRUE(SetCursorPos(100, 50));
  kit::Point p;
  ASSERT_TRUE(platform.cursorPos(p));
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 50);
  const std::int64_t asked = kit::win32::MonotonicNs();
  // Wine takes SetCursorPos as input; a real mouse's move is input too.
  // Windows may not count SetCursorPos: there it is seen within a second.
  ASSERT_TRUE(SetCursorPos(140, 70));
  ASSERT_TRUE(platform.cursorPos(p));
  if (kit::win32::MonotonicNs() - asked < kit::PointerCache::kAskAgainNs) {
    EXPECT_EQ(p.x, 140) << "the move waited for the periodic read";
    EXPECT_EQ(p.y, 70);
  }
  platform.watchPointer(false);
}

} // namespace
