// The output writer: nothing handed to it waits for a terminal that takes
// nothing; only the latest progress line and a few lines are kept meanwhile,
// written once the terminal takes them again, and dropped when the writer
// goes first.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/output_writer.h"

namespace {

using namespace std::chrono_literals;

// Bounds generous enough for a busy machine: only a hang exceeds them.
constexpr auto kSoon = 10s;

// A terminal whose output is paused (Ctrl+S): a write blocks until resumed.
class Terminal {
public:
  void write(std::string what) {
    std::unique_lock lock(mutex_);
    written_.push_back(std::move(what));
    changed_.notify_all();
    changed_.wait(lock, [&] { return !paused_; });
  }
  void pause() {
    const std::lock_guard lock(mutex_);
    paused_ = true;
  }
  void resume() {
    const std::lock_guard lock(mutex_);
    paused_ = false;
    changed_.notify_all();
  }
  // Waits until `count` writes began.
  bool waitForWrites(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kSoon, [&] { return written_.size() >= count; });
  }
  std::vector<std::string> written() {
    const std::lock_guard lock(mutex_);
    return written_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool paused_ = false;
  std::vector<std::string> written_;
};

std::unique_ptr<kit::OutputWriter> WriterTo(const std::shared_ptr<Terminal> &terminal) {
  return std::make_unique<kit::OutputWriter>(
      [terminal](std::string_view text) { terminal->write("P " + std::string(text)); },
      [terminal](std::string_view text) { terminal->write("L " + std::string(text)); });
}

// Runs `work` on a thread of its own; false when it did not return in time
// (then `unblock` lets it return, so that the test ends).
bool ReturnsSoon(const std::function<void()> &work, const std::function<void()> &unblock) {
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread thread(std::move(task));
  const bool soon = done.wait_for(kSoon) == std::future_status::ready;
  if (!soon) unblock();
  thread.join();
  return soon;
}

TEST(OutputWriter, APausedTerminalKeepsTheLatestProgressAndAFewLinesAndNobodyWaits) {
  auto terminal = std::make_shared<Terminal>();
  auto writer = WriterTo(terminal);
  terminal->pause();
  writer->progress("0");
  ASSERT_TRUE(terminal->waitForWrites(1)); // the writer is stuck in it
  const bool handedOver = ReturnsSoon(
      [&] {
        for (int i = 1; i <= 1000; ++i) writer->progress(std::to_string(i));
        for (std::size_t i = 0; i < kit::OutputWriter::kMostLines + 10; ++i) writer->line("line " + std::to_string(i));
        writer->progress("latest");
      },
      [&] { terminal->resume(); });
  ASSERT_TRUE(handedOver) << "handing text over waited for the terminal";
  EXPECT_FALSE(writer->flush(1ms));
  terminal->resume();
  ASSERT_TRUE(writer->flush(kSoon));
  // Progress lines older than a line are dropped; lines beyond the bound too.
  std::vector<std::string> expected{"P 0"};
  for (std::size_t i = 0; i < kit::OutputWriter::kMostLines; ++i) expected.push_back("L line " + std::to_string(i));
  expected.push_back("P latest");
  EXPECT_EQ(terminal->written(), expected);
}

TEST(OutputWriter, WritesEverythingInOrderToATerminalThatTakesIt) {
  auto terminal = std::make_shared<Terminal>();
  auto writer = WriterTo(terminal);
  for (int i = 0; i < 50; ++i) {
    writer->line(std::to_string(i));
    ASSERT_TRUE(writer->flush(kSoon));
  }
  writer->progress("p");
  ASSERT_TRUE(writer->flush(kSoon));
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i) expected.push_back("L " + std::to_string(i));
  expected.push_back("P p");
  EXPECT_EQ(terminal->written(), expected);
}

// At exit the writer is let go at once: a write under way is left behind,
// and what it held back is never written.
TEST(OutputWriter, GoingAwayNeverWaitsForTheTerminalAndDropsWhatWasLeft) {
  auto terminal = std::make_shared<Terminal>();
  auto writer = WriterTo(terminal);
  terminal->pause();
  writer->progress("0");
  ASSERT_TRUE(terminal->waitForWrites(1));
  writer->line("summary");
  EXPECT_FALSE(writer->flush(1ms));
  ASSERT_TRUE(ReturnsSoon([&] { writer.reset(); }, [&] { terminal->resume(); }))
      << "the writer waited for the terminal as it went";
  terminal->resume();
  // The thread left behind ends after its write and lets the terminal go.
  const auto until = std::chrono::steady_clock::now() + kSoon;
  while (terminal.use_count() > 1 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(terminal.use_count(), 1) << "the writer's thread did not end";
  EXPECT_EQ(terminal->written(), std::vector<std::string>{"P 0"});
}

} // namespace
