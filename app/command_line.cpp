#include "app/command_line.h"

#include <cerrno>
#include <cstring>

#include "ui/config.h"
#include "ui/form1_desc.h"
#include "ui/texts.h"

namespace pelorin {

namespace {
struct Option {
  std::string_view name;
  Action action;
  const char *command = nullptr; // the command it sends to the running copies
};

constexpr Option kOptions[] = {
    {"--fix", Action::Fix, kFixCommand},
    {"--stop", Action::Stop, kStopCommand},
    {"--start", Action::Start, kStartCommand},
    {"--help", Action::Help},
    {"-h", Action::Help},
    {"--version", Action::Version},
#ifdef _WIN32
    {"/?", Action::Help}, // the Windows convention; elsewhere it is a path
#endif
};

#ifdef _WIN32
constexpr bool kSlashHelp = true;
#else
constexpr bool kSlashHelp = false;
#endif

// Writes all of `text` and a final newline; false when the stream refused.
bool WriteAll(const std::string &text, std::FILE *stream) {
  std::fputs(text.c_str(), stream);
  if (text.back() != '\n') std::fputc('\n', stream);
  return std::fflush(stream) == 0 && !std::ferror(stream);
}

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
  case Action::Help: return {kExitDone, texts::Usage(program, kSlashHelp), false};
  case Action::Version:
    return {kExitDone, texts::VersionText(program, PELORIN_VERSION, PELORIN_COPYRIGHT_YEAR, PELORIN_COPYRIGHT_HOLDER),
            false};
  case Action::Error:
    return {kExitUsage, std::string(program) + ": " + line.error + "\n" + texts::TryHelp(program), true};
  case Action::Fix:
  case Action::Stop:
  case Action::Start: {
    const char *command = nullptr;
    for (const Option &option : kOptions) {
      if (option.action == line.action) command = option.command;
    }
    const int reached = platform.sendCommand(Form1Description(), command);
    if (reached == kit::Platform::kNoCommandChannel) return {kExitNoSession, texts::kNoSessionBus, true};
    if (reached == 0) return {kExitNoneReached, texts::kNoCopyRunning, true};
    return {kExitDone, {}, false};
  }
  case Action::RunWindow: break;
  }
  return {kExitUsage, texts::Usage(program, kSlashHelp), true};
}

int WriteOutcome(const CommandOutcome &outcome, std::FILE *out, std::FILE *err, std::string_view program) {
  if (outcome.text.empty()) return outcome.exitCode;
  if (outcome.error) {
    // An error already has its code; a refused standard error leaves no
    // other place to say it.
    WriteAll(outcome.text, err);
    return outcome.exitCode;
  }
  errno = 0;
  if (WriteAll(outcome.text, out)) return outcome.exitCode;
  const int reason = errno != 0 ? errno : EIO;
  WriteAll(texts::OutputError(program, std::strerror(reason)), err);
  return kExitOutput;
}

} // namespace pelorin
