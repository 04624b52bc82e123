// Soak: clicking at 1 ms with tracking on, then every tick failing on a bad
// X text; resources must stay flat, at most one report may be open, and
// Ctrl+A must still stop it. PELORIN_SOAK_SECONDS sets each phase's length.
//
// Wine reports no handle or GDI/USER counts, so besides what Windows
// reports the test counts the process's handles in the system's handle
// list and reads the Unix process behind it (resident memory, open files,
// threads) through Z:.

#include "e2e_fixture.h"

#include <psapi.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace e2e {
namespace {

struct Usage {
  SIZE_T workingSet = 0;
  DWORD handles = 0;       // GetProcessHandleCount (0 under Wine)
  DWORD handlesListed = 0; // in the system's handle list
  DWORD gdi = 0;
  DWORD user = 0;
  long rssKiB = -1; // of the Unix process, when there is one
  long fds = -1;
  long threads = -1;
};

// Counts a process's handles in the system's handle list, which Wine
// keeps too (its GetProcessHandleCount answers 0). Only reads.
DWORD listedHandles(DWORD pid) {
  std::vector<unsigned char> buf(1 << 20);
  for (;;) {
    ULONG needed = 0;
    const NTSTATUS status = NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(SystemHandleInformation),
                                                     buf.data(), static_cast<ULONG>(buf.size()), &needed);
    if (status == static_cast<NTSTATUS>(0xC0000004L)) { // STATUS_INFO_LENGTH_MISMATCH
      buf.resize(std::max<std::size_t>(buf.size() * 2, needed + 65536));
      continue;
    }
    if (status != 0) return 0;
    const auto *info = reinterpret_cast<const SYSTEM_HANDLE_INFORMATION *>(buf.data());
    DWORD count = 0;
    for (ULONG i = 0; i < info->Count; ++i) {
      if (info->Handle[i].OwnerPid == pid) ++count;
    }
    return count;
  }
}

std::string readWhole(const std::wstring &path) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string out;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(file, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  CloseHandle(file);
  return out;
}

template <class F> void forEachEntry(const std::wstring &folder, F f) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") f(name);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

// The Unix process running Pelorin.exe in this session's Wine, or 0 (on
// Windows, or when several match).
long unixPidOfPelorin() {
  char session[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableA("PELORIN_SESSION", session, static_cast<DWORD>(std::size(session)));
  if (n == 0 || n >= std::size(session)) return 0;
  // One entry of the NUL-separated environment, whole.
  std::string mine(1, '\0');
  mine += "PELORIN_SESSION=" + std::string(session, n);
  mine += '\0';
  long found = 0;
  int matches = 0;
  forEachEntry(L"Z:\\proc", [&](const std::wstring &name) {
    if (name.find_first_not_of(L"0123456789") != std::wstring::npos) return;
    if (readWhole(L"Z:\\proc\\" + name + L"\\cmdline").find("Pelorin.exe") == std::string::npos) return;
    std::string variables(1, '\0');
    variables += readWhole(L"Z:\\proc\\" + name + L"\\environ");
    if (variables.find(mine) == std::string::npos) return;
    found = std::stol(name);
    ++matches;
  });
  return matches == 1 ? found : 0;
}

long statusField(const std::string &status, const char *key) {
  const auto at = status.find(std::string("\n") + key + ":");
  return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + std::strlen(key) + 2, nullptr, 10);
}

Usage usageOf(const Pelorin &pelorin, long unixPid) {
  Usage u;
  HANDLE process = pelorin.process();
  PROCESS_MEMORY_COUNTERS pmc{};
  pmc.cb = sizeof pmc;
  if (GetProcessMemoryInfo(process, &pmc, sizeof pmc)) u.workingSet = pmc.WorkingSetSize;
  GetProcessHandleCount(process, &u.handles);
  u.handlesListed = listedHandles(pelorin.pid());
  u.gdi = GetGuiResources(process, GR_GDIOBJECTS);
  u.user = GetGuiResources(process, GR_USEROBJECTS);
  if (unixPid > 0) {
    const std::wstring dir = L"Z:\\proc\\" + std::to_wstring(unixPid);
    std::string status = "\n"; // every field then starts after a line break
    status += readWhole(dir + L"\\status");
    u.rssKiB = statusField(status, "VmRSS");
    u.threads = statusField(status, "Threads");
    u.fds = 0;
    forEachEntry(dir + L"\\fd", [&](const std::wstring &) { ++u.fds; });
  }
  return u;
}

void print(const char *when, const Usage &u) {
  std::printf("soak %s: working set %zu KiB, handles %lu (%lu listed), GDI %lu, USER %lu; "
              "Unix process: resident %ld KiB, %ld open files, %ld threads\n",
              when, static_cast<size_t>(u.workingSet / 1024), static_cast<unsigned long>(u.handles),
              static_cast<unsigned long>(u.handlesListed), static_cast<unsigned long>(u.gdi),
              static_cast<unsigned long>(u.user), u.rssKiB, u.fds, u.threads);
  std::fflush(stdout);
}

std::chrono::seconds phaseLength() {
  const char *text = std::getenv("PELORIN_SOAK_SECONDS");
  const int seconds = text ? std::atoi(text) : 15;
  return std::chrono::seconds(seconds > 0 ? seconds : 15);
}

// From a sample taken once the phase has warmed up to its end. Clicking
// runs hundreds of ticks a second even on a loaded machine, so one handle
// or 100 bytes kept per tick is thousands of handles or far more than the
// slack within a phase of the short soak; without a leak, resident memory
// stays within a page or two here.
constexpr long kResidentSlackKiB = 192;
constexpr DWORD kHandleSlack = 16;
constexpr DWORD kObjectSlack = 8;
constexpr long kFileSlack = 4;
constexpr long kThreadSlack = 2;

void expectFlat(const char *phase, const Usage &from, const Usage &to, std::size_t ticks) {
  SCOPED_TRACE(std::string(phase) + ", " + std::to_string(ticks) + " ticks");
  EXPECT_LE(to.workingSet, from.workingSet + kResidentSlackKiB * 1024) << "memory grew";
  EXPECT_LE(to.handles, from.handles + kHandleSlack) << "handles grew";
  EXPECT_LE(to.handlesListed, from.handlesListed + kHandleSlack) << "handles grew";
  EXPECT_LE(to.gdi, from.gdi + kObjectSlack) << "GDI objects grew";
  EXPECT_LE(to.user, from.user + kObjectSlack) << "USER objects grew";
  if (from.rssKiB >= 0) {
    EXPECT_LE(to.rssKiB, from.rssKiB + kResidentSlackKiB) << "resident memory grew";
    EXPECT_LE(to.fds, from.fds + kFileSlack) << "open files grew";
    EXPECT_LE(to.threads, from.threads + kThreadSlack) << "threads grew";
  }
}

// A phase has warmed up after this many clicks or reports.
constexpr std::size_t kWarmUpClicks = 2000;
constexpr int kWarmUpReports = 2;

TEST_F(PelorinE2E, SoakClickingThenFailingTicks) {
  const auto phase = phaseLength();
  const long unixPid = unixPidOfPelorin();
  std::printf("soak: Unix process %ld\n", unixPid);
  // Under Wine the Unix process must be found; on Windows there is none.
  if (GetFileAttributesW(L"Z:\\proc") != INVALID_FILE_ATTRIBUTES) {
    ASSERT_GT(unixPid, 0);
  }

  // Phase 1: 1 ms clicks into the recorder, tracking still on.
  ASSERT_TRUE(MovePointer(100, 150)) << "the pointer did not move";
  ASSERT_TRUE(WaitFor([&] { return fieldsShow(*pelorin, 100, 150); }, 10s));
  pelorin->setText("EditClickTime", "1");
  print("start", usageOf(*pelorin, unixPid));
  pelorin->click("Button3");
  std::size_t warmUp = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        warmUp += recorder.downs().size();
        recorder.clear(); // keep the recorder's own memory small
        return warmUp >= kWarmUpClicks;
      },
      60s))
      << warmUp << " clicks; fields " << pelorin->text("Edit_X") << "," << pelorin->text("Edit_Y") << ", "
      << pelorin->boxWindows().size() << " boxes, pointer " << [] {
           POINT at{};
           GetCursorPos(&at);
           return std::to_string(at.x) + "," + std::to_string(at.y);
         }();
  const Usage clickingFrom = usageOf(*pelorin, unixPid);
  print("clicking, warmed up", clickingFrom);
  std::size_t clicks = 0;
  const auto phaseEnd = Clock::now() + phase;
  while (Clock::now() < phaseEnd) {
    Pump(500ms);
    clicks += recorder.downs().size();
    recorder.clear(); // keep the recorder's own memory small
  }
  const Usage clickingTo = usageOf(*pelorin, unixPid);
  print("clicking, end", clickingTo);

  // Count the rate over one more second.
  recorder.clear();
  Pump(1000ms);
  const auto perSecond = recorder.downs().size();
  std::printf("soak clicks: %zu in the measured span, %zu in the last second\n", clicks, perSecond);
  EXPECT_GT(perSecond, 50u);
  expectFlat("clicking", clickingFrom, clickingTo, clicks);

  // Phase 2: fix the point, make X bad: every tick fails. The recorder's
  // queue holds the clicks of a busy machine before the key: more time.
  ASSERT_TRUE(recorder.pressUntilItArrives(VK_RETURN, false, 60s)) << "Enter was not given back";
  pelorin->setText("Edit_X", "bad");
  std::size_t most = 0;
  int reports = 0;
  const auto closeReports = [&](Clock::time_point until, int enough) {
    while (Clock::now() < until && reports < enough) {
      const auto open = pelorin->boxes();
      most = std::max(most, open.size());
      if (!open.empty() && !open.front().text.empty()) {
        Pump(100ms);
        Pelorin::closeBox(open.front());
        ++reports;
      }
      Pump(50ms);
    }
  };
  closeReports(Clock::now() + 60s, kWarmUpReports);
  ASSERT_GE(reports, kWarmUpReports) << "no reports of the failing ticks";
  const Usage failingFrom = usageOf(*pelorin, unixPid);
  const int reportsFrom = reports;
  print("failing, warmed up", failingFrom);
  closeReports(Clock::now() + phase, std::numeric_limits<int>::max());
  const Usage failingTo = usageOf(*pelorin, unixPid);
  print("failing, end", failingTo);
  std::printf("soak reports shown and closed: %d, most open at once: %zu\n", reports, most);
  EXPECT_EQ(most, 1u);
  EXPECT_GT(reports, 0);
  expectFlat("failing ticks", failingFrom, failingTo, static_cast<std::size_t>(reports - reportsFrom));

  // Ctrl+A still stops it: pressed until Pelorin gives it back, with the
  // reports still coming closed meanwhile (one may take the focus; the
  // recorder takes it back).
  bool stopped = false;
  const auto stopBy = Clock::now() + 30s;
  while (!stopped && Clock::now() < stopBy) {
    for (const Box &box : pelorin->boxes()) Pelorin::closeBox(box);
    stopped = recorder.pressUntilItArrives('A', true, 1s);
  }
  ASSERT_TRUE(stopped) << "Ctrl+A was not given back";
  // No report comes back afterwards. A tick that failed just before the stop
  // may still be putting up its report (boxes take a while to appear under
  // load): close what comes until the screen stays clear for three seconds;
  // at most that one report may come.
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
  std::printf("soak reports closed after the stop: %zu\n", afterStop.size());
  EXPECT_LE(afterStop.size(), 1u) << "ticks went on after Ctrl+A";
  EXPECT_TRUE(pelorin->boxes().empty());
  print("end", usageOf(*pelorin, unixPid));
}

} // namespace
} // namespace e2e
