// What the Xlib and Wayland click recorders share: the options that say when
// to leave, the clock of their log lines and the log itself (one line per
// event, flushed at once so a test reads it while the recorder runs).
#pragma once

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace recorder {

struct LeaveOptions {
  const char *name = "pelorin click recorder";
  long presses = 0;     // 0: no limit
  long long idleNs = 0; // 0: no limit
};

// Takes --name, --presses or --idle at argv[i] (and its value); false when
// argv[i] is none of them. `usage` ends the program with its reason.
template <typename Usage> bool ParseLeaveOption(int argc, char **argv, int &i, LeaveOptions &o, Usage usage) {
  const std::string a = argv[i];
  if (i + 1 >= argc) return false;
  if (a == "--name") {
    o.name = argv[++i];
  } else if (a == "--presses") {
    char *end = nullptr;
    o.presses = std::strtol(argv[++i], &end, 10);
    if (*end != '\0' || o.presses < 1) usage("--presses takes a whole number from 1");
  } else if (a == "--idle") {
    char *end = nullptr;
    const double seconds = std::strtod(argv[++i], &end);
    if (*end != '\0' || !(seconds > 0 && seconds < 1e6)) usage("--idle takes seconds, more than 0");
    o.idleNs = static_cast<long long>(seconds * 1e9);
  } else {
    return false;
  }
  return true;
}

// CLOCK_MONOTONIC in nanoseconds: the time of every log line.
inline long long NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

class Log {
public:
  // Appends to `path`; a log that cannot be opened ends the program.
  Log(const char *program, const char *path) : file_(std::fopen(path, "a")) {
    if (file_ == nullptr) {
      std::fprintf(stderr, "%s: cannot open %s: %s\n", program, path, std::strerror(errno));
      std::exit(1);
    }
  }
  ~Log() { std::fclose(file_); }
  Log(const Log &) = delete;
  Log &operator=(const Log &) = delete;

  template <typename... Args> void line(const char *format, Args... args) {
    std::fprintf(file_, format, args...);
    std::fputc('\n', file_);
    std::fflush(file_);
  }

private:
  std::FILE *file_;
};

} // namespace recorder
