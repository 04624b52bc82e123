#include "app/click_command.h"

#include <algorithm>
#include <random>

#include "ui/form1_desc.h"
#include "ui/texts.h"

namespace pelorin {

namespace {
// The only key of a click run.
constexpr std::uint32_t kStopKeyId = 1;
// At most ten progress lines a second.
constexpr std::uint32_t kProgressMs = 100;
} // namespace

ClickCommand::ClickCommand(kit::Platform &platform, const ClickPlan &plan, ClickOutput output, std::string program)
    : platform_(platform), plan_(plan), output_(std::move(output)), program_(std::move(program)) {}

ClickCommand::~ClickCommand() {
  *alive_ = false;
  join();
  if (progressTimer_) platform_.stopTimer(*this);
  if (window_ && stopKeyHeld_) window_->unregisterHotKey(kStopKeyId);
}

bool ClickCommand::fail(int exitCode, std::string text) {
  failure_ = {exitCode, std::move(text), true};
  failed_ = true;
  finished_ = true;
  return false;
}

bool ClickCommand::begin(std::uint64_t seed) {
  // Asked once: some desktops read their settings for it.
  const kit::DesktopReach reach = platform_.reach();
  kit::Point point{};
  if (plan_.at) {
    point = *plan_.at;
  } else {
    // Only a desktop that shows the pointer to any program at any time
    // tells where it is now; elsewhere the point must be given.
    if (!reach.pointerAtOnce || !platform_.cursorPos(point)) {
      return fail(kExitUsage, program_ + ": " + texts::kClickAtNeeded + "\n" + texts::TryHelp(program_));
    }
  }
  window_ = platform_.createForm(ClickRunDescription(), *this);
  if (!window_) return fail(kExitNoneReached, texts::kRunNotMade);
  // Ctrl+A is held only while clicking, as the window holds it.
  if (reach.globalKeys) stopKeyHeld_ = window_->registerHotKey(kStopKeyId, kit::kModControl, kit::kKeyA);
  if (!stopKeyHeld_) {
    const kit::HotKeyOutcome why = reach.globalKeys ? kit::HotKeyOutcome::Refused : kit::HotKeyOutcome::Unavailable;
    // A run that only its limits could end does not start.
    if (!stoppable()) return fail(kExitNoneReached, texts::RunNothingStops(why));
    // Without keys the user knows the desktop; a key held elsewhere is news.
    if (reach.globalKeys && output_.line) output_.line(texts::kRunStopKeyHeldElsewhere);
  }
  run_ = std::make_unique<ClickRun>(plan_, point, seed);
  worker_ = platform_.startWorker([this, run = run_.get(), alive = alive_](kit::WorkerContext &context) {
    run->run(context);
    // Told on the UI thread, where the loop then ends. Queued even when the
    // system refused to announce it (a full queue): announced again shortly,
    // until the UI thread no longer waits for it (it joins this thread).
    bool announced = platform_.post([this, alive] {
      if (*alive) clickingEnded();
    });
    while (!announced && !joining_.load()) {
      context.waitUntil(context.nowNs() + 10'000'000);
      announced = platform_.post(nullptr);
    }
  });
  if (!worker_) return fail(kExitNoneReached, texts::kRunNotMade);
  if (output_.progress && output_.progressLine) progressTimer_ = platform_.startTimer(*this, kProgressMs);
  return true;
}

void ClickCommand::join() {
  if (!worker_) return;
  // The thread ends without announcing its end: no one would take it.
  joining_.store(true);
  if (run_) run_->stop();
  worker_->wake();
  worker_.reset(); // joins: the run returns at once once stopped
}

void ClickCommand::stop() {
  if (!run_ || finished_) return;
  run_->stop();
  worker_->wake();
}

bool ClickCommand::stoppable() const {
  return stopKeyHeld_ || window_->takesCommands() || plan_.count > 0 || plan_.forMs > 0;
}

void ClickCommand::hotKey(std::uint32_t id) {
  if (id == kStopKeyId) stop();
}

void ClickCommand::hotKeySettled(std::uint32_t id, kit::HotKeyOutcome outcome) {
  if (id != kStopKeyId || !stopKeyHeld_ || outcome == kit::HotKeyOutcome::Taken) return;
  stopKeyHeld_ = false; // not ours: nothing to give back
  if (!stoppable()) {
    // Nothing else could end it: ended here, and said why.
    nothingStops_ = outcome;
    stop();
    return;
  }
  if (const char *text = texts::RunStopKeyNotGiven(outcome); text && output_.line) output_.line(text);
}

void ClickCommand::commandReceived(int command) {
  if (ClickRunDescription().commands.at(static_cast<std::size_t>(command)) == kStopCommand) stop();
}

void ClickCommand::tick() {
  if (!run_ || finished_) return;
  if (run_->blocked() && !blockedTold_) {
    blockedTold_ = true;
    if (output_.line) output_.line(texts::kRunBlocked);
  }
  if (!run_->started()) return;
  output_.progressLine(progressText());
}

std::string ClickCommand::progressText() const {
  const std::int64_t endNs = finished_ && run_->endedNs() > 0 ? run_->endedNs() : platform_.nowNs();
  const std::int64_t elapsedNs = run_->started() ? std::max<std::int64_t>(endNs - run_->startedNs(), 0) : 0;
  return texts::ClickProgress(run_->clicks(), elapsedNs / 1e9);
}

void ClickCommand::clickingEnded() {
  if (finished_) return;
  finished_ = true;
  platform_.quitLoop();
}

CommandOutcome ClickCommand::finish() {
  if (progressTimer_) {
    platform_.stopTimer(*this);
    progressTimer_ = false;
  }
  if (window_ && stopKeyHeld_) {
    window_->unregisterHotKey(kStopKeyId);
    stopKeyHeld_ = false;
  }
  if (failed_) return failure_;
  join();
  window_.reset();
  if (run_->blocked() && !blockedTold_ && output_.line) output_.line(texts::kRunBlocked);
  if (nothingStops_) return {kExitNoneReached, texts::RunNothingStops(*nothingStops_), true};
  switch (run_->end()) {
  case RunEnd::Limit:
  case RunEnd::Stopped: break;
  case RunEnd::Refused: return {kExitNoneReached, texts::kRunNotAllowed, true};
  case RunEnd::Ended: return {kExitNoneReached, texts::kRunSessionEnded, true};
  case RunEnd::Failed: return {kExitNoneReached, texts::RunNotAsked(run_->failure(), run_->message()), true};
  }
  if (output_.progress && output_.line && run_->started()) {
    const std::int64_t elapsedNs = std::max<std::int64_t>(run_->endedNs() - run_->startedNs(), 0);
    output_.line(texts::ClickSummary(run_->clicks(), elapsedNs / 1e9));
  }
  return {kExitDone, {}, false};
}

ClickOutput WriterOutput(kit::OutputWriter &writer, bool progress) {
  ClickOutput output;
  output.progress = progress;
  output.progressLine = [&writer](std::string_view text) { writer.progress(std::string(text)); };
  output.line = [&writer](std::string_view text) { writer.line(std::string(text)); };
  return output;
}

CommandOutcome RunClickCommand(kit::Platform &platform, const ClickPlan &plan, ClickOutput output,
                               std::string_view program) {
  ClickCommand command(platform, plan, std::move(output), std::string(program));
  std::random_device entropy;
  if (command.begin((static_cast<std::uint64_t>(entropy()) << 32) | entropy())) platform.runLoop();
  return command.finish();
}

} // namespace pelorin
