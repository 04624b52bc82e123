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
    const pelorin::CommandOutcome outcome = pelorin::RunCommand(line, platform, "Pelorin.exe");
    // Started from the desktop there is no console: the box says it.
    if (!outcome.text.empty() && !kit::win32::WriteToConsole(outcome.text, outcome.error)) {
      if (outcome.error) {
        platform.showErrorReport(pelorin::texts::kTitle, outcome.text, nullptr);
      } else {
        platform.showNotice(pelorin::texts::kTitle, outcome.text, nullptr);
      }
    }
    return outcome.exitCode;
  }
  return pelorin::RunPelorin(platform);
}
