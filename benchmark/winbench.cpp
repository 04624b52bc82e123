// The Windows half of the benchmark, run under Wine: a click recorder
// window and a driver that works the real Pelorin.exe from outside.
//
//   winbench.exe OUTDIR [--cases-only] CASE...
//
// CASE is MODE:PERIOD:TICKS with MODE single or double (the window), or
// click (`Pelorin.exe click --count TICKS`, no window, beside the window),
// or loaded (single clicks beside the script's busy loops for TICKS ms,
// then Ctrl+A sent by the script through XTest; see runLoadedCase). --cases-only (for
// quick comparisons of two builds) launches once, asks for the tracking
// and idle probes and runs the cases, nothing more. Otherwise the driver
//   - launches Pelorin.exe (path in PELORIN_EXE) three times and writes the
//     time from launch to the visible window to OUTDIR\launch.txt,
//   - asks for a "tracking" probe (see probe()),
//   - fixes the point inside the recorder with Enter, and asks for an
//     "idle" probe (neither tracking nor clicking),
//   - runs every case: period and mode set, start pressed, TICKS ticks
//     recorded, stopped with Ctrl+A; the press times (steady clock, in ms)
//     go to OUTDIR\pelorin-MODE-PERIOD.txt,
//   - asks for a probe while clicking every 100, 10 and 1 ms,
//   - closes Pelorin.
// A probe is a measurement the shell script takes from the Linux side: the
// driver writes the probe's name to OUTDIR\probe.req and waits until the
// script has removed it. The loaded case asks the script the same way.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

// Launching, finding controls by the program's own description, keys and
// the recorder window are the end-to-end driver's.
#include "driver.h"

namespace {

using e2e::Pelorin;
using e2e::Recorder;

constexpr RECT kRecorderRect{40, 40, 440, 340};
constexpr POINT kTarget{240, 190};

double nowMs() {
  static const double perMs = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / perMs;
}

template <class F> bool waitFor(F condition, double timeoutMs, DWORD stepMs = 5) {
  const double end = nowMs() + timeoutMs;
  while (nowMs() < end) {
    if (condition()) return true;
    Sleep(stepMs);
  }
  return condition();
}

std::string outDir;

void writeFile(const std::string &name, const std::string &text) {
  const std::string tmp = outDir + "\\" + name + ".tmp";
  FILE *f = std::fopen(tmp.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + tmp);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  const std::string dest = outDir + "\\" + name;
  MoveFileExA(tmp.c_str(), dest.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Asks the shell script for something done from the Linux side and waits
// until it is done.
void ask(const std::string &request) {
  std::printf("ask %s\n", request.c_str());
  std::fflush(stdout);
  writeFile("probe.req", request + "\n");
  const std::string req = outDir + "\\probe.req";
  if (!waitFor([&] { return GetFileAttributesA(req.c_str()) == INVALID_FILE_ATTRIBUTES; }, 120000, 20)) {
    throw std::runtime_error("nobody answered " + request);
  }
}

// Lets the shell script measure the Pelorin process in its present state.
void probe(const std::string &name) { ask(name); }

double msOf(e2e::Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

std::vector<double> takePresses(Recorder &recorder) {
  std::vector<double> out;
  for (const Recorder::Event &e : recorder.downs()) out.push_back(msOf(e.when));
  recorder.clear();
  return out;
}

bool shows(const Pelorin &pelorin, POINT p) {
  return pelorin.text("Edit_X") == std::to_string(p.x) && pelorin.text("Edit_Y") == std::to_string(p.y);
}

// Points at the target, waits for the fields to follow, and fixes the
// point with Enter pressed in the recorder until Pelorin gives it back.
void fixPoint(Pelorin &pelorin, Recorder &recorder) {
  if (!e2e::MovePointer(kTarget.x, kTarget.y)) throw std::runtime_error("the pointer did not move");
  if (!waitFor([&] { return shows(pelorin, kTarget); }, 10000, 20))
    throw std::runtime_error("the fields do not follow");
  if (!recorder.pressUntilItArrives(VK_RETURN)) throw std::runtime_error("Enter was not given back");
  if (!e2e::MovePointer(kTarget.x + 37, kTarget.y + 41)) throw std::runtime_error("the pointer did not move");
  Sleep(300);
  if (!shows(pelorin, kTarget)) throw std::runtime_error("Enter did not fix the point");
}

void chooseMode(Pelorin &pelorin, bool doubleClick) {
  const char *radio = doubleClick ? "RadioButton_C2" : "RadioButton_C1";
  pelorin.click(radio);
  if (!waitFor([&] { return pelorin.checked(radio); }, 2000)) throw std::runtime_error("mode did not change");
}

// Ctrl+A with the focus in the recorder, until Pelorin gives it back as
// clicking stops.
void stopClicking(Recorder &recorder) {
  if (!recorder.pressUntilItArrives('A', true)) std::printf("warning: clicking did not stop after Ctrl+A\n");
}

void runCase(Pelorin &pelorin, Recorder &recorder, const std::string &mode, int period, int ticks) {
  const bool doubleClick = mode == "double";
  chooseMode(pelorin, doubleClick);
  pelorin.setText("EditClickTime", std::to_string(period));
  recorder.clear();
  const std::size_t want = static_cast<std::size_t>(ticks) * (doubleClick ? 2 : 1);
  // Generous: a slow tick source or a long double click must not cut the
  // case short; only a broken one runs into this.
  const double timeout = ticks * (std::max(period, 16) + (doubleClick ? 110.0 : 0.0)) * 3 + 5000;
  const double start = nowMs();
  pelorin.click("Button3");
  // Looked at seldom and without copying: the driver shares the two cores
  // and Wine's server with the clicks it measures.
  const bool complete = waitFor([&] { return recorder.downCount() >= want; }, timeout, 50);
  stopClicking(recorder);
  std::vector<double> presses = takePresses(recorder);
  std::printf("case %s %d ms: %zu presses in %.0f ms%s\n", mode.c_str(), period, presses.size(), nowMs() - start,
              complete ? "" : " (timed out)");
  std::fflush(stdout);
  if (presses.size() > want) presses.resize(want);
  std::string text;
  char line[64];
  for (double t : presses) {
    std::snprintf(line, sizeof line, "%.4f\n", t);
    text += line;
  }
  writeFile("pelorin-" + mode + "-" + std::to_string(period) + ".txt", text);
}

void writeSamples(const std::string &name, const std::vector<double> &samples);

// Single clicks every `period` ms; once the first press arrives the script
// starts its busy loops, `holdMs` later it sends Ctrl+A through XTest as a
// user's keyboard would (into the recorder, a Wine window with the X focus)
// and notes when (pelorin-loaded-PERIOD.stop, on the clock of Wine's
// QueryPerformanceCounter). The case ends once a second passes without a
// press; its presses go to pelorin-loaded-PERIOD.txt.
void runLoadedCase(Pelorin &pelorin, Recorder &recorder, int period, int holdMs) {
  const std::string name = "pelorin-loaded-" + std::to_string(period);
  chooseMode(pelorin, false);
  pelorin.setText("EditClickTime", std::to_string(period));
  recorder.clear();
  pelorin.click("Button3");
  if (!waitFor([&] { return recorder.downCount() > 0; }, 10000, 5)) throw std::runtime_error("no click came");
  // Before the measured stretch: raising a window costs Wine's server time.
  if (!recorder.focus()) std::printf("warning: the recorder did not take the focus\n");
  ask("busy " + name);
  Sleep(static_cast<DWORD>(holdMs));
  ask("stop-key " + name);
  bool stopped = false;
  for (int second = 0; second < 30 && !stopped; ++second) {
    const std::size_t before = recorder.downCount();
    Sleep(1000);
    stopped = recorder.downCount() == before;
  }
  ask("unbusy " + name);
  if (!stopped) {
    std::printf("warning: clicking did not stop after Ctrl+A through XTest\n");
    stopClicking(recorder);
  }
  std::vector<double> presses = takePresses(recorder);
  std::printf("case loaded %d ms: %zu presses%s\n", period, presses.size(), stopped ? "" : " (not stopped)");
  std::fflush(stdout);
  writeSamples(name + ".txt", presses);
}

// `Pelorin.exe click` at the same point and period, with no window: its
// presses as the window's.
void runClickCommand(Recorder &recorder, int period, int ticks) {
  recorder.clear();
  const double start = nowMs();
  e2e::Command command(L"click --quiet --at " + std::to_wstring(kTarget.x) + L"," + std::to_wstring(kTarget.y) +
                       L" --period " + std::to_wstring(period) + L" --count " + std::to_wstring(ticks));
  const auto timeout = std::chrono::milliseconds(static_cast<long long>(ticks) * std::max(period, 16) * 3 + 10000);
  const bool ended = command.waitExit(timeout);
  if (!ended) command.kill();
  // The last presses may still be on their way to the recorder.
  waitFor([&] { return recorder.downCount() >= static_cast<std::size_t>(ticks); }, 2000, 20);
  std::vector<double> presses = takePresses(recorder);
  std::printf("case click %d ms: %zu presses in %.0f ms, exit %lu%s\n", period, presses.size(), nowMs() - start,
              static_cast<unsigned long>(command.exitCode()), ended ? "" : " (timed out)");
  std::fflush(stdout);
  writeSamples("pelorin-click-" + std::to_string(period) + ".txt", presses);
}

// Clicks every `period` ms in single mode while a probe measures the process.
void clickingProbe(Pelorin &pelorin, Recorder &recorder, int period) {
  chooseMode(pelorin, false);
  pelorin.setText("EditClickTime", std::to_string(period));
  pelorin.click("Button3");
  Sleep(500);
  probe("clicking-" + std::to_string(period) + "ms");
  stopClicking(recorder);
  recorder.clear();
}

void writeSamples(const std::string &name, const std::vector<double> &samples) {
  std::string text;
  char line[64];
  for (double t : samples) {
    std::snprintf(line, sizeof line, "%.4f\n", t);
    text += line;
  }
  writeFile(name, text);
}

// While double clicks run every 50 ms (each tick lasts longer than its
// period): how long the window takes to repaint once it is invalidated.
void repaintWhileDoubleClicking(Pelorin &pelorin, Recorder &recorder) {
  chooseMode(pelorin, true);
  pelorin.setText("EditClickTime", "50");
  recorder.clear();
  pelorin.click("Button3");
  waitFor([&] { return recorder.downs().size() >= 4; }, 5000);
  std::vector<double> samples;
  for (int i = 0; i < 100; ++i) {
    InvalidateRect(pelorin.window(), nullptr, TRUE);
    const double start = nowMs();
    RECT r;
    if (!waitFor([&] { return !GetUpdateRect(pelorin.window(), &r, FALSE); }, 5000, 1)) {
      std::printf("warning: no repaint within 5 s\n");
    }
    samples.push_back(nowMs() - start);
    Sleep(23); // at changing moments of the clicks
  }
  stopClicking(recorder);
  writeSamples("repaint.txt", samples);
  std::printf("repaint: %zu samples\n", samples.size());
}

// A bad X at 1 ms: from closing a report to the next report on screen.
// Each report names its own text: Wine may give a new box the handle of the
// one just closed.
void reportToReport(Pelorin &pelorin, Recorder &recorder) {
  chooseMode(pelorin, false);
  pelorin.setText("Edit_X", "bad0");
  pelorin.setText("EditClickTime", "1");
  pelorin.click("Button3");
  std::vector<double> samples;
  e2e::Box box;
  if (!pelorin.waitBox(box, std::chrono::milliseconds(5000))) throw std::runtime_error("no report");
  for (int i = 1; i <= 20; ++i) {
    const std::string text = "bad" + std::to_string(i);
    pelorin.setText("Edit_X", text);
    Sleep(100);
    const double closed = nowMs();
    Pelorin::closeBox(box);
    if (!waitFor(
            [&] {
              return pelorin.waitBox(box, std::chrono::milliseconds(0)) && box.text.find(text) != std::string::npos;
            },
            10000, 1)) {
      throw std::runtime_error("no report after a close");
    }
    samples.push_back(nowMs() - closed);
  }
  stopClicking(recorder);
  Pelorin::closeBox(box);
  waitFor([&] { return pelorin.boxes().empty(); }, 5000);
  pelorin.setText("Edit_X", std::to_string(kTarget.x));
  writeSamples("report.txt", samples);
  std::printf("report to report: %zu samples\n", samples.size());
}

int run(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: winbench.exe OUTDIR [--cases-only] MODE:PERIOD:TICKS...\n");
    return 2;
  }
  outDir = argv[1];
  int first = 2;
  const bool casesOnly = argc > 2 && std::string(argv[2]) == "--cases-only";
  if (casesOnly) ++first;
  Recorder recorder(kRecorderRect);

  const auto launchMs = [](const Pelorin &p) {
    return std::to_string(std::chrono::duration<double, std::milli>(p.launchTime()).count()) + "\n";
  };
  std::string launches;
  for (int i = 0; i < (casesOnly ? 0 : 2); ++i) {
    Pelorin warmup;
    launches += launchMs(warmup);
    Sleep(300);
  }
  Pelorin pelorin;
  launches += launchMs(pelorin);
  writeFile("launch.txt", launches);

  Sleep(1000); // let start-up settle before measuring the idle cost
  probe("tracking");
  fixPoint(pelorin, recorder);
  probe("idle");

  for (int i = first; i < argc; ++i) {
    char mode[16] = {};
    int period = 0, ticks = 0;
    if (std::sscanf(argv[i], "%15[a-z]:%d:%d", mode, &period, &ticks) != 3) {
      throw std::runtime_error(std::string("bad case ") + argv[i]);
    }
    if (std::string(mode) == "click") {
      runClickCommand(recorder, period, ticks);
    } else if (std::string(mode) == "loaded") {
      runLoadedCase(pelorin, recorder, period, ticks);
    } else {
      runCase(pelorin, recorder, mode, period, ticks);
    }
  }
  if (casesOnly) return 0;

  clickingProbe(pelorin, recorder, 100);
  clickingProbe(pelorin, recorder, 10);
  clickingProbe(pelorin, recorder, 1);
  repaintWhileDoubleClicking(pelorin, recorder);
  reportToReport(pelorin, recorder);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "winbench: %s\n", e.what());
    return 1;
  }
}
