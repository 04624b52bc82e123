#pragma once
// `pelorin click`: a run of clicks with no window, driven from the main
// loop. A hidden window of its own answers `pelorin --stop` and holds
// Ctrl+A while clicking; a signal (Ctrl+C) closes it as a close box would.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "clicker/click_run.h"
#include "kit/output_writer.h"
#include "kit/platform.h"

namespace pelorin {

// Where a click run tells how it goes; a callback left empty says nothing.
struct ClickOutput {
  // Shows the progress line and the summary (a terminal, not --quiet).
  bool progress = false;
  // Rewrites the progress line in place.
  std::function<void(std::string_view)> progressLine;
  // A line of its own: the summary, or a warning while clicking goes on.
  std::function<void(std::string_view)> line;
};

// How long the end of a run waits for the terminal to take its last lines
// (the summary, an error): a paused terminal never keeps the process.
inline constexpr std::chrono::milliseconds kLastLinesWaitMs{500};

// What a run says, handed to `writer`: the UI thread, which carries every
// stop, never waits for the terminal.
ClickOutput WriterOutput(kit::OutputWriter &writer, bool progress);

// The run, step by step, so that tests can drive it on a fake clock;
// Run() below does it all.
class ClickCommand final : public kit::FormEvents, public kit::TimerSink {
public:
  // `program` names the program in a usage error, as it was started.
  ClickCommand(kit::Platform &platform, const ClickPlan &plan, ClickOutput output, std::string program);
  ~ClickCommand();

  // Makes the hidden window, takes Ctrl+A and starts clicking; false when
  // the run cannot start (outcome() says why).
  bool begin(std::uint64_t seed);
  // True once clicking ended (the loop is then told to quit).
  bool finished() const { return finished_; }
  // Any time: ends clicking as Ctrl+A would.
  void stop();
  // Once finished (or begin() failed): the summary is told, everything is
  // given back, and the outcome is what to say and the exit code.
  CommandOutcome finish();

  // FormEvents
  void controlClicked(int) override {}
  void controlChanged(int) override {}
  void hotKey(std::uint32_t id) override;
  // A desktop that answers later: Ctrl+A not given is said, as the window
  // says it.
  void hotKeySettled(std::uint32_t id, kit::HotKeyOutcome outcome) override;
  void commandReceived(int command) override;
  void closeRequested() override { stop(); }
  // TimerSink: the progress line.
  void tick() override;

private:
  bool fail(int exitCode, std::string text);
  // Ends the click thread and joins it; it then waits for nothing.
  void join();
  // Whether anything but a signal can end the run: Ctrl+A, `pelorin
  // --stop` or a limit.
  bool stoppable() const;
  void clickingEnded();
  std::string progressText() const;

  kit::Platform &platform_;
  const ClickPlan plan_;
  ClickOutput output_;
  const std::string program_;
  std::unique_ptr<kit::NativeForm> window_;
  std::unique_ptr<ClickRun> run_;
  std::unique_ptr<kit::Worker> worker_;
  // Set before the UI thread joins the click thread, which then stops
  // announcing its end.
  std::atomic<bool> joining_{false};
  // Outlives the worker's posts: they check it on the UI thread.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool stopKeyHeld_ = false;
  bool progressTimer_ = false;
  bool blockedTold_ = false;
  bool finished_ = false;
  CommandOutcome failure_; // a run that could not begin
  bool failed_ = false;
  // Ctrl+A was not given to a run that nothing else could end: why.
  std::optional<kit::HotKeyOutcome> nothingStops_;
};

// Runs the plan until it ends: the whole of `pelorin click`.
CommandOutcome RunClickCommand(kit::Platform &platform, const ClickPlan &plan, ClickOutput output,
                               std::string_view program);

} // namespace pelorin
