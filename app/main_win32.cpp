// Entry point of the Windows build.

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/pelorin_main.h"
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

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  const pelorin::CommandLine line = pelorin::ParseCommandLine(Arguments());
  kit::win32::Win32Platform platform(instance, showCommand);
  if (line.action != pelorin::Action::RunWindow) {
    const char *program = "Pelorin.exe";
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
