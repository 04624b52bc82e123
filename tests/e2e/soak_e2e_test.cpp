// Soak: clicking at 1 ms with tracking on, then every tick failing on a bad
// X text; resources must stay flat, at most one report may be open, and
// Ctrl+A must still stop it. PELORIN_SOAK_SECONDS sets each phase's length.

#include "e2e_fixture.h"

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <set>

namespace e2e {
namespace {

struct Usage {
  SIZE_T privateBytes = 0;
  SIZE_T workingSet = 0;
  DWORD handles = 0;
  DWORD gdi = 0;
  DWORD user = 0;
};

Usage usageOf(DWORD pid) {
  Usage u;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) return u;
  PROCESS_MEMORY_COUNTERS_EX pmc{};
  pmc.cb = sizeof pmc;
  if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&pmc), sizeof pmc)) {
    u.privateBytes = pmc.PrivateUsage;
    u.workingSet = pmc.WorkingSetSize;
  }
  GetProcessHandleCount(process, &u.handles);
  u.gdi = GetGuiResources(process, GR_GDIOBJECTS);
  u.user = GetGuiResources(process, GR_USEROBJECTS);
  CloseHandle(process);
  return u;
}

void print(const char *when, const Usage &u) {
  std::printf("soak %s: private %zu KiB, working set %zu KiB, handles %lu, GDI %lu, USER %lu\n", when,
              static_cast<size_t>(u.privateBytes / 1024), static_cast<size_t>(u.workingSet / 1024),
              static_cast<unsigned long>(u.handles), static_cast<unsigned long>(u.gdi),
              static_cast<unsigned long>(u.user));
}

std::chrono::seconds phaseLength() {
  const char *text = std::getenv("PELORIN_SOAK_SECONDS");
  const int seconds = text ? std::atoi(text) : 15;
  return std::chrono::seconds(seconds > 0 ? seconds : 15);
}

// Wine reports only the working set; handle and object counts read 0 there
// and are checked for real on Windows.
void expectFlat(const Usage &start, const Usage &end) {
  EXPECT_LT(end.workingSet, start.workingSet + 8u * 1024 * 1024) << "memory grew";
  EXPECT_LT(end.privateBytes, start.privateBytes + 8u * 1024 * 1024) << "memory grew";
  EXPECT_LE(end.handles, start.handles + 20) << "handles grew";
  EXPECT_LE(end.gdi, start.gdi + 10) << "GDI objects grew";
  EXPECT_LE(end.user, start.user + 10) << "USER objects grew";
}

TEST_F(PelorinE2E, SoakClickingThenFailingTicks) {
  const auto phase = phaseLength();

  // Phase 1: 1 ms clicks into the recorder, tracking still on.
  MovePointer(100, 150);
  ASSERT_TRUE(WaitFor([&] { return fieldsShow(*pelorin, 100, 150); }, 3s));
  pelorin->setText("EditClickTime", "1");
  Pump(300ms);
  const Usage start = usageOf(pelorin->pid());
  print("start", start);
  pelorin->click("Button3");
  const auto phaseEnd = Clock::now() + phase;
  while (Clock::now() < phaseEnd) {
    Pump(500ms);
    recorder.clear(); // keep the recorder's own memory small; count below
  }
  const Usage afterClicking = usageOf(pelorin->pid());
  print("after clicking", afterClicking);

  // Count the rate over one more second.
  recorder.clear();
  Pump(1000ms);
  const auto perSecond = recorder.downs().size();
  std::printf("soak clicks in the last second: %zu\n", perSecond);
  EXPECT_GT(perSecond, 50u);
  expectFlat(start, afterClicking);

  // Phase 2: fix the point, make X bad: every tick fails.
  recorder.focus();
  PressKey(VK_RETURN);
  pelorin->setText("Edit_X", "bad");
  std::size_t most = 0;
  int reports = 0;
  const auto failingEnd = Clock::now() + phase;
  while (Clock::now() < failingEnd) {
    const auto open = pelorin->boxes();
    most = std::max(most, open.size());
    if (!open.empty() && !open.front().text.empty()) {
      Pump(100ms);
      Pelorin::closeBox(open.front());
      ++reports;
    }
    Pump(50ms);
  }
  std::printf("soak reports shown and closed: %d, most open at once: %zu\n", reports, most);
  EXPECT_EQ(most, 1u);
  EXPECT_GT(reports, 0);

  // Ctrl+A still stops it; no report comes back afterwards.
  recorder.focus();
  PressKey('A', true);
  // A tick that failed just before Ctrl+A may still be putting up its report
  // (boxes take a while to appear under load): close what comes until the
  // screen stays clear for three seconds; at most that one report may come.
  std::set<HWND> afterStop;
  auto quietSince = Clock::now();
  const auto giveUp = Clock::now() + 20s;
  while (Clock::now() - quietSince < 3s && Clock::now() < giveUp) {
    const auto open = pelorin->boxes();
    if (!open.empty()) {
      for (const Box &box : open) {
        Pelorin::closeBox(box);
        afterStop.insert(box.hwnd);
      }
      Pump(300ms);
      quietSince = Clock::now();
    }
    Pump(50ms);
  }
  std::printf("soak reports closed after Ctrl+A: %zu\n", afterStop.size());
  EXPECT_LE(afterStop.size(), 1u) << "ticks went on after Ctrl+A";
  EXPECT_TRUE(pelorin->boxes().empty());
  const Usage end = usageOf(pelorin->pid());
  print("end", end);
  expectFlat(start, end);
}

} // namespace
} // namespace e2e
