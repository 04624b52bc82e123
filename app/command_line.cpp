#include "app/command_line.h"

#include "ui/config.h"
#include "ui/form1_desc.h"
#include "ui/texts.h"

namespace pelorin {

namespace {
struct Option {
  std::string_view name;
  Action action;
};

constexpr Option kOptions[] = {
    {"--fix", Action::Fix}, {"--stop", Action::Stop},       {"--help", Action::Help},
    {"-h", Action::Help},   {"--version", Action::Version},
};

CommandLine Error(std::string text) { return {Action::Error, std::move(text)}; }
} // namespace

CommandLine ParseCommandLine(const std::vector<std::string> &args) {
  if (args.empty()) return {};
  const std::string &first = args.front();
  Action action = Action::Error;
  for (const Option &option : kOptions) {
    if (first == option.name) action = option.action;
  }
  if (action == Action::Error) {
    return Error(first.size() > 1 && first[0] == '-' ? texts::UnknownOption(first) : texts::ExtraArgument(first));
  }
  if (args.size() > 1) return Error(texts::ExtraArgument(args[1]));
  return {action, {}};
}

CommandOutcome RunCommand(const CommandLine &line, kit::Platform &platform, std::string_view program) {
  switch (line.action) {
  case Action::Help: return {kExitDone, texts::Usage(program), false};
  case Action::Version: return {kExitDone, texts::VersionLine(PELORIN_VERSION), false};
  case Action::Error: return {kExitUsage, line.error + "\n\n" + texts::Usage(program), true};
  case Action::Fix:
  case Action::Stop: {
    const int reached =
        platform.sendCommand(Form1Description(), line.action == Action::Fix ? kFixCommand : kStopCommand);
    if (reached == kit::Platform::kNoCommandChannel) return {kExitNoneReached, texts::kNoSessionBus, true};
    if (reached == 0) return {kExitNoneReached, texts::kNoCopyRunning, true};
    return {kExitDone, {}, false};
  }
  case Action::RunWindow: break;
  }
  return {kExitUsage, texts::Usage(program), true};
}

} // namespace pelorin
