#include "app/click_terminal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "app/click_command.h"
#include "kit/output_writer.h"
#include "ui/texts.h"

namespace pelorin {
namespace {

// All of `text` to the standard error, however long the terminal takes;
// given up on an error. Called on the output writer's thread only.
void WriteErrors(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

} // namespace

bool NobodyReadsErrors() {
  struct stat st {};
  if (fstat(STDERR_FILENO, &st) != 0) return true;
  return S_ISSOCK(st.st_mode) || (S_ISCHR(st.st_mode) && !isatty(STDERR_FILENO));
}

int RunClicksOnTerminal(kit::Platform &platform, const ClickPlan &plan, const std::string &program) {
  // Only the writer's thread reads and sets it.
  auto lineShown = std::make_shared<bool>(false);
  kit::OutputWriter writer(
      [lineShown](std::string_view text) {
        WriteErrors("\r" + std::string(text) + "\x1b[K");
        *lineShown = true;
      },
      [lineShown](std::string_view text) {
        // Over the progress line, which the next one shows again.
        WriteErrors((*lineShown ? "\r\x1b[K" : "") + std::string(text) + "\n");
        *lineShown = false;
      });
  const ClickOutput output = WriterOutput(writer, isatty(STDERR_FILENO) && !plan.quiet);
  const CommandOutcome outcome = RunClickCommand(platform, plan, output, program);
  if (!outcome.text.empty()) {
    if (NobodyReadsErrors()) {
      platform.showErrorReport(texts::kTitle, outcome.text, nullptr);
    } else {
      writer.line(outcome.text);
    }
  }
  writer.flush(kLastLinesWaitMs);
  return outcome.exitCode;
}

} // namespace pelorin
