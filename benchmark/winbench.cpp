// The Windows half of the benchmark, run under Wine: a click recorder
// window and a driver that works the real Pelorin.exe from outside.
//
//   winbench.exe OUTDIR CASE...
//
// CASE is MODE:PERIOD:TICKS with MODE single or double. The driver
//   - launches Pelorin.exe (path in PELORIN_EXE) three times and writes the
//     time from launch to the visible window to OUTDIR\launch.txt,
//   - asks for a "tracking" probe (see probe()),
//   - fixes the point inside the recorder with Enter,
//   - runs every case: period and mode set, start pressed, TICKS ticks
//     recorded, stopped with Ctrl+A; the press times (QueryPerformanceCounter,
//     in ms) go to OUTDIR\pelorin-MODE-PERIOD.txt,
//   - asks for a probe while clicking every 100 ms and every 1 ms,
//   - closes Pelorin.
// A probe is a measurement the shell script takes from the Linux side: the
// driver writes the probe's name to OUTDIR\probe.req and waits until the
// script has removed it.

#define UNICODE
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr RECT kRecorderRect{40, 40, 440, 340};
constexpr POINT kTarget{240, 190};

int controlId(const char *name) {
  static const char *const names[] = {
      "Image1",         "StatusBar1",     "PageControl1", "TabSheet1", "GroupBox1", "Label4",  "Label7",
      "Label8",         "Label9",         "Edit_X",       "Edit_Y",    "EditClickTime", "RadioButton_C1",
      "RadioButton_C2", "TabSheet3",      "GroupBox2",    "Label1",    "Label2",    "Label3",  "Label5",
      "Label6",         "EditVer",        "Button2",      "Button3",   "Button4",
  };
  for (int i = 0; i < static_cast<int>(std::size(names)); ++i) {
    if (std::string(name) == names[i]) return 1000 + i;
  }
  throw std::runtime_error(std::string("unknown control ") + name);
}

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

// Lets the shell script measure the Pelorin process in its present state.
void probe(const std::string &name) {
  std::printf("probe %s\n", name.c_str());
  std::fflush(stdout);
  writeFile("probe.req", name + "\n");
  const std::string req = outDir + "\\probe.req";
  if (!waitFor([&] { return GetFileAttributesA(req.c_str()) == INVALID_FILE_ATTRIBUTES; }, 120000, 20)) {
    throw std::runtime_error("nobody answered probe " + name);
  }
}

// A window that records the time of every left-button press it receives.
class Recorder {
public:
  Recorder() {
    thread_ = std::thread([this] { run(); });
    if (!waitFor([&] { return hwnd_ != nullptr; }, 10000)) throw std::runtime_error("recorder did not start");
    Sleep(200);
  }
  ~Recorder() {
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return presses_.size();
  }
  std::vector<double> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(presses_, {});
  }
  void focus() {
    SetForegroundWindow(hwnd_);
    Sleep(50);
  }

private:
  void run() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_CROSS);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = L"PelorinBenchRecorder";
    RegisterClassExW(&wc); // no CS_DBLCLKS: every press arrives as a press
    const RECT r = kRecorderRect;
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Recorder", WS_POPUP | WS_VISIBLE | WS_BORDER,
                                r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance,
                                nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    hwnd_ = hwnd;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  }
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_LBUTTONDOWN) {
      const double t = nowMs();
      auto *self = reinterpret_cast<Recorder *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      std::lock_guard lock(self->mutex_);
      self->presses_.push_back(t);
      return 0;
    }
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  std::mutex mutex_;
  std::vector<double> presses_;
  std::atomic<HWND> hwnd_{nullptr};
  std::thread thread_;
};

std::string className(HWND hwnd) {
  char buf[256];
  const int n = GetClassNameA(hwnd, buf, sizeof buf);
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

class Pelorin {
public:
  // Launches it and waits for its window; launchMs is the time that took.
  Pelorin() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetEnvironmentVariableW(L"PELORIN_EXE", path, MAX_PATH * 4);
    if (n == 0 || n >= MAX_PATH * 4) throw std::runtime_error("PELORIN_EXE is not set");
    std::wstring cmd = L"\"" + std::wstring(path, n) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    const double start = nowMs();
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &process_)) {
      throw std::runtime_error("cannot start Pelorin.exe, error " + std::to_string(GetLastError()));
    }
    if (!waitFor([&] { return (window_ = findWindow()) != nullptr; }, 30000, 1)) {
      throw std::runtime_error("Pelorin's window did not show");
    }
    launchMs = nowMs() - start;
  }
  ~Pelorin() {
    PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (WaitForSingleObject(process_.hProcess, 5000) != WAIT_OBJECT_0) {
      TerminateProcess(process_.hProcess, 1);
      WaitForSingleObject(process_.hProcess, 5000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }

  HWND control(const char *name) const {
    struct Find {
      int id;
      HWND found;
    } f{controlId(name), nullptr};
    EnumChildWindows(
        window_,
        [](HWND c, LPARAM lp) -> BOOL {
          auto *f = reinterpret_cast<Find *>(lp);
          if (GetDlgCtrlID(c) != f->id) return TRUE;
          f->found = c;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&f));
    if (!f.found) throw std::runtime_error(std::string("no control ") + name);
    return f.found;
  }
  std::string text(const char *name) const {
    char buf[256] = {};
    SendMessageTimeoutA(control(name), WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000,
                        nullptr);
    return buf;
  }
  void setText(const char *name, const std::string &text) const {
    SendMessageTimeoutA(control(name), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                        2000, nullptr);
  }
  void click(const char *name) const { PostMessageW(control(name), BM_CLICK, 0, 0); }
  bool checked(const char *name) const {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(control(name), BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &result);
    return result == BST_CHECKED;
  }
  bool shows(POINT p) const { return text("Edit_X") == std::to_string(p.x) && text("Edit_Y") == std::to_string(p.y); }

  double launchMs = 0;

private:
  HWND findWindow() const {
    struct Find {
      DWORD pid;
      HWND found;
    } f{process_.dwProcessId, nullptr};
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
          auto *f = reinterpret_cast<Find *>(lp);
          DWORD pid = 0;
          GetWindowThreadProcessId(h, &pid);
          if (pid != f->pid || !IsWindowVisible(h) || className(h) != "TForm1") return TRUE;
          f->found = h;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.found;
  }

  PROCESS_INFORMATION process_{};
  HWND window_ = nullptr;
};

void pressKey(WORD vk, bool ctrl) {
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

// Points at the target, waits for the fields to follow, and fixes the
// point with Enter pressed in the recorder.
void fixPoint(Pelorin &pelorin, Recorder &recorder) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    SetCursorPos(kTarget.x, kTarget.y);
    if (!waitFor([&] { return pelorin.shows(kTarget); }, 3000, 20)) continue;
    recorder.focus();
    pressKey(VK_RETURN, false);
    Sleep(200);
    SetCursorPos(kTarget.x + 37, kTarget.y + 41);
    Sleep(300);
    if (pelorin.shows(kTarget)) return;
  }
  throw std::runtime_error("Enter did not fix the point");
}

void chooseMode(Pelorin &pelorin, bool doubleClick) {
  const char *radio = doubleClick ? "RadioButton_C2" : "RadioButton_C1";
  pelorin.click(radio);
  if (!waitFor([&] { return pelorin.checked(radio); }, 2000)) throw std::runtime_error("mode did not change");
}

// Ctrl+A with the focus in the recorder, until the presses stop coming.
void stopClicking(Recorder &recorder) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    recorder.focus();
    pressKey('A', true);
    Sleep(300);
    const std::size_t n = recorder.count();
    Sleep(300);
    if (recorder.count() == n) return;
  }
  std::printf("warning: clicking did not stop after Ctrl+A\n");
}

void runCase(Pelorin &pelorin, Recorder &recorder, const std::string &mode, int period, int ticks) {
  const bool doubleClick = mode == "double";
  chooseMode(pelorin, doubleClick);
  pelorin.setText("EditClickTime", std::to_string(period));
  recorder.take();
  const std::size_t want = static_cast<std::size_t>(ticks) * (doubleClick ? 2 : 1);
  // Generous: a slow tick source or a long double click must not cut the
  // case short; only a broken one runs into this.
  const double timeout = ticks * (std::max(period, 16) + (doubleClick ? 110.0 : 0.0)) * 3 + 5000;
  const double start = nowMs();
  pelorin.click("Button3");
  const bool complete = waitFor([&] { return recorder.count() >= want; }, timeout, 2);
  stopClicking(recorder);
  std::vector<double> presses = recorder.take();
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

// Clicks every `period` ms in single mode while a probe measures the process.
void clickingProbe(Pelorin &pelorin, Recorder &recorder, int period) {
  chooseMode(pelorin, false);
  pelorin.setText("EditClickTime", std::to_string(period));
  pelorin.click("Button3");
  Sleep(500);
  probe("clicking-" + std::to_string(period) + "ms");
  stopClicking(recorder);
  recorder.take();
}

int run(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: winbench.exe OUTDIR MODE:PERIOD:TICKS...\n");
    return 2;
  }
  outDir = argv[1];
  Recorder recorder;

  std::string launches;
  for (int i = 0; i < 2; ++i) {
    Pelorin warmup;
    launches += std::to_string(warmup.launchMs) + "\n";
    Sleep(300);
  }
  Pelorin pelorin;
  launches += std::to_string(pelorin.launchMs) + "\n";
  writeFile("launch.txt", launches);

  Sleep(1000); // let start-up settle before measuring the idle cost
  probe("tracking");
  fixPoint(pelorin, recorder);

  for (int i = 2; i < argc; ++i) {
    char mode[16] = {};
    int period = 0, ticks = 0;
    if (std::sscanf(argv[i], "%15[a-z]:%d:%d", mode, &period, &ticks) != 3) {
      throw std::runtime_error(std::string("bad case ") + argv[i]);
    }
    runCase(pelorin, recorder, mode, period, ticks);
  }

  clickingProbe(pelorin, recorder, 100);
  clickingProbe(pelorin, recorder, 1);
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
