// Entry point of the Windows build.

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "app/click_command.h"
#include "app/command_line.h"
#include "app/pelorin_main.h"
#include "kit/output_writer.h"
#include "kit/win32/utf16.h"
#include "kit/win32/win32_commands.h"
#include "kit/win32/win32_platform.h"
#include "ui/texts.h"

namespace {
std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return args;
  for (int i = 1; i < count; ++i) args.push_back(kit::win32::Narrow(argv[i]));
  LocalFree(argv);
  return args;
}
} // namespace

// `Pelorin.exe click`: the progress on the console that started it,
// written by a thread of its own (a console with a selection in it blocks
// that thread, not a stop); an error where there is none shows a box.
int RunClicks(kit::win32::Win32Platform &platform, const pelorin::ClickPlan &plan, const char *program) {
  // Held by the writer, which may outlive this function while it waits.
  const auto err = std::make_shared<kit::win32::ErrorStream>();
  kit::OutputWriter writer([err](std::string_view text) { err->rewrite(text); },
                           [err](std::string_view text) { err->line(text); });
  const pelorin::ClickOutput output = pelorin::WriterOutput(writer, err->console() && !plan.quiet);
  const pelorin::CommandOutcome outcome = pelorin::RunClickCommand(platform, plan, output, program);
  if (!outcome.text.empty()) {
    if (err->open()) {
      writer.line(outcome.text);
    } else {
      platform.showErrorReport(pelorin::texts::kTitle, outcome.text, nullptr);
    }
  }
  writer.flush(pelorin::kLastLinesWaitMs);
  return outcome.exitCode;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  const pelorin::CommandLine line = pelorin::ParseCommandLine(Arguments());
  kit::win32::Win32Platform platform(instance, showCommand);
  const char *program = "Pelorin.exe";
  if (line.action == pelorin::Action::Click) return RunClicks(platform, line.click, program);
  if (line.action != pelorin::Action::RunWindow) {
    const pelorin::CommandOutcome outcome = pelorin::RunCommand(line, platform, program);
    if (outcome.text.empty()) return outcome.exitCode;
    switch (kit::win32::WriteToConsole(outcome.text, outcome.error)) {
    case kit::win32::Written::Done: break;
    case kit::win32::Written::NoConsole:
      // Started from the desktop there is no console: the box says it.
      if (outcome.error) {
        platform.showErrorReport(pelorin::texts::kTitle, outcome.text, nullptr);
      } else {
        platform.showNotice(pelorin::texts::kTitle, outcome.text, nullptr);
      }
      break;
    case kit::win32::Written::Failed:
      // The stream handed down refused the text: an error of its own, said
      // on the standard error when that one takes it.
      if (outcome.error) break;
      kit::win32::WriteToConsole(pelorin::texts::OutputError(program, "the output was refused"), true);
      return pelorin::kExitOutput;
    }
    return outcome.exitCode;
  }
  return pelorin::RunPelorin(platform);
}
