/*
 * Hands text to a terminal through a queue drained by one thread. progress() and line() store text
 * in a shared State under its mutex, and writeAll() takes one piece at a time and passes it to a
 * sink with the mutex released. One condition variable serves both directions: it wakes the thread
 * for new text, and flush() once a write is over.
 */
#include "kit/output_writer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace kit {

struct OutputWriter::State {
  Sink progressSink;
  Sink lineSink;
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::string> progress;
  std::deque<std::string> lines;
  bool writing = false;
  bool quit = false;
  bool threaded = false;

  // Call with the mutex held. `writing` counts because the text under way has already left the
  // queue.
  bool idle() const { return !writing && !progress && lines.empty(); }
};

OutputWriter::OutputWriter(Sink progress, Sink line) : state_(std::make_shared<State>()) {
  state_->progressSink = std::move(progress);
  state_->lineSink = std::move(line);
  try {
    thread_ = std::thread([state = state_] { writeAll(*state); });
    state_->threaded = true;
  } catch (const std::system_error &) {
    // No thread to be had: written by the caller, as without a writer.
  }
}

OutputWriter::~OutputWriter() {
  bool writing = false;
  {
    const std::lock_guard lock(state_->mutex);
    state_->quit = true;
    state_->progress.reset();
    state_->lines.clear();
    writing = state_->writing;
    state_->changed.notify_all();
  }
  if (!thread_.joinable()) return;
  // A write under way may never return (the terminal stays paused): the
  // thread is left to end after it, holding the state until then.
  if (writing) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void OutputWriter::writeAll(State &state) {
  std::unique_lock lock(state.mutex);
  for (;;) {
    state.changed.wait(lock, [&] { return state.quit || state.progress || !state.lines.empty(); });
    if (state.quit) return;
    // A progress text waiting beside lines came after them, since line() drops any earlier one, so
    // taking lines first keeps the order.
    const bool isLine = !state.lines.empty();
    std::string text;
    if (isLine) {
      text = std::move(state.lines.front());
      state.lines.pop_front();
    } else {
      text = std::move(*state.progress);
      state.progress.reset();
    }
    state.writing = true;
    // Unlocked, so that a blocked sink does not hold up progress(), line() or the destructor.
    lock.unlock();
    (isLine ? state.lineSink : state.progressSink)(text);
    lock.lock();
    state.writing = false;
    state.changed.notify_all();
  }
}

void OutputWriter::progress(std::string text) {
  State &s = *state_;
  if (!s.threaded) {
    s.progressSink(text);
    return;
  }
  const std::lock_guard lock(s.mutex);
  s.progress = std::move(text);
  s.changed.notify_all();
}

void OutputWriter::line(std::string text) {
  State &s = *state_;
  if (!s.threaded) {
    s.lineSink(text);
    return;
  }
  const std::lock_guard lock(s.mutex);
  s.progress.reset();
  // With 16 lines waiting a 17th is dropped, though the pending progress text is gone by then.
  if (s.lines.size() < kMostLines) s.lines.push_back(std::move(text));
  s.changed.notify_all();
}

bool OutputWriter::flush(std::chrono::milliseconds bound) {
  State &s = *state_;
  std::unique_lock lock(s.mutex);
  // Without a thread nothing is ever queued, so this is true at once.
  return s.changed.wait_for(lock, bound, [&] { return s.idle(); });
}

} // namespace kit
