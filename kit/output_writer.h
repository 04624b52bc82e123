#pragma once
// Text for a terminal that may take none for a while (output paused with
// Ctrl+S, a slow remote session, a console with a selection in it): written
// by a thread of its own, so that whoever hands it over never waits for the
// terminal. Only the latest progress line is kept, and a few whole lines.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace kit {

class OutputWriter {
public:
  // Lines kept while the terminal takes nothing; later ones are dropped.
  static constexpr std::size_t kMostLines = 16;

  using Sink = std::function<void(std::string_view)>;
  // `progress` rewrites the progress line in place and `line` writes a line
  // of its own; both run on the writer's thread, one at a time, and may
  // block for as long as the terminal takes nothing. A writer still blocked
  // when it is destroyed is left behind: they must hold nothing that ends
  // before the process does.
  OutputWriter(Sink progress, Sink line);
  // Drops what was not written yet; never waits for the terminal.
  ~OutputWriter();
  OutputWriter(const OutputWriter &) = delete;
  OutputWriter &operator=(const OutputWriter &) = delete;

  // Any thread, at once: replaces a progress line not written yet.
  void progress(std::string text);
  // Any thread, at once: written after the lines before it; a progress
  // line not written yet is dropped (the line is newer).
  void line(std::string text);
  // Waits until everything handed over was written, or `bound` passed;
  // true when written.
  bool flush(std::chrono::milliseconds bound);

private:
  struct State;
  static void writeAll(State &state);
  std::shared_ptr<State> state_;
  std::thread thread_;
};

} // namespace kit
