/*
 * Turns the program's arguments into a CommandLine, carries out the actions that need neither a
 * window nor a click run, and prints what came of them. ParseCommandLine looks the first argument
 * up in one table, or hands the whole list to ParseClick, which fills a ClickPlan through a second
 * table of setter functions. Parsing writes nothing and sends nothing: a mistake travels as
 * Action::Error with its text, and RunCommand makes a usage outcome of it. WriteOutcome comes last
 * and may still change the exit code when the output fails.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "clicker/click_controller.h"
#include "kit/int_text.h"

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

// Read twice: by name when parsing, and by action in RunCommand to find the command to send. An
// action that sends one therefore needs its command in its row.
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
  // The text must not be empty, as back() below reads its last character; WriteOutcome returns
  // early for that case.
  std::fputs(text.c_str(), stream);
  if (text.back() != '\n') std::fputc('\n', stream);
  // Buffered text may fail only when flushed, and ferror also catches a failure of the writes
  // before it.
  return std::fflush(stream) == 0 && !std::ferror(stream);
}

CommandLine Error(std::string text) { return {Action::Error, std::move(text), {}}; }

// The options of `click`: each sets one thing of the plan from its value,
// or returns the rule the value broke.
bool WholeMs(std::string_view text, std::uint32_t &ms, std::int32_t least) {
  std::int32_t value = 0;
  // With `least` never below 0, this also keeps negative numbers from the unsigned cast. On
  // failure `ms` keeps its old value.
  if (!kit::TryStrToInt(text, value) || value < least) return false;
  ms = static_cast<std::uint32_t>(value);
  return true;
}

const char *SetAt(ClickPlan &plan, std::string_view value) {
  const std::size_t comma = value.find(',');
  kit::Point at;
  if (comma == std::string_view::npos || !kit::TryStrToInt(value.substr(0, comma), at.x) ||
      !kit::TryStrToInt(value.substr(comma + 1), at.y)) {
    return texts::kRulePoint;
  }
  // Stored only once both halves parsed, so a bad value leaves the plan without a point.
  plan.at = at;
  return nullptr;
}
const char *SetPeriod(ClickPlan &plan, std::string_view value) {
  return WholeMs(value, plan.periodMs, 1) ? nullptr : texts::kRulePeriod;
}
const char *SetHold(ClickPlan &plan, std::string_view value) {
  return WholeMs(value, plan.holdMs, 0) ? nullptr : texts::kRuleMs;
}
const char *SetJitter(ClickPlan &plan, std::string_view value) {
  return WholeMs(value, plan.jitterMs, 0) ? nullptr : texts::kRuleMs;
}
const char *SetCount(ClickPlan &plan, std::string_view value) {
  // Decimal digits only: a count has no sign and no other base.
  std::uint64_t count = 0;
  // Eighteen digits stay below 10^18, so the sum cannot overflow 64 bits. Leading zeros count
  // towards the eighteen.
  if (value.empty() || value.size() > 18) return texts::kRuleCount;
  for (const char c : value) {
    if (c < '0' || c > '9') return texts::kRuleCount;
    count = count * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // A count of 0 in the plan means no limit, so it cannot be asked for by number.
  if (count == 0) return texts::kRuleCount;
  plan.count = count;
  return nullptr;
}
const char *SetFor(ClickPlan &plan, std::string_view value) {
  const std::optional<std::uint64_t> ms = ParseDuration(value);
  if (!ms) return texts::kRuleDuration;
  plan.forMs = *ms;
  return nullptr;
}
const char *SetButton(ClickPlan &plan, std::string_view value) {
  if (value == "left") {
    plan.button = kit::MouseButton::Left;
  } else if (value == "right") {
    plan.button = kit::MouseButton::Right;
  } else if (value == "middle") {
    plan.button = kit::MouseButton::Middle;
  } else {
    return texts::kRuleButton;
  }
  return nullptr;
}
const char *SetDouble(ClickPlan &plan, std::string_view) {
  plan.dbl = true;
  return nullptr;
}
const char *SetQuiet(ClickPlan &plan, std::string_view) {
  plan.quiet = true;
  return nullptr;
}

// `apply` returns nullptr when the value was taken, else the text of the rule it broke. Options
// without a value get an empty one.
struct ClickOption {
  std::string_view name;
  bool takesValue;
  const char *(*apply)(ClickPlan &plan, std::string_view value);
};

constexpr ClickOption kClickOptions[] = {
    {"--at", true, SetAt},         {"--period", true, SetPeriod}, {"--double", false, SetDouble},
    {"--button", true, SetButton}, {"--hold", true, SetHold},     {"--jitter", true, SetJitter},
    {"--count", true, SetCount},   {"--for", true, SetFor},       {"--quiet", false, SetQuiet},
};

CommandLine ParseClick(const std::vector<std::string> &args) {
  CommandLine line{Action::Click, {}, {}};
  std::vector<std::string_view> given;
  // Starts at 1 because the first argument is `click` itself. The first mistake met ends the
  // parse, so a later --help does not hide it.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") return {Action::Help, {}, {}};
    // --name=value or --name value.
    const std::size_t equals = arg.find('=');
    // Without an equals sign the count is npos, and the name is the whole argument.
    const std::string_view name = arg.substr(0, equals);
    const ClickOption *option = nullptr;
    for (const ClickOption &candidate : kClickOptions) {
      if (candidate.name == name) option = &candidate;
    }
    if (!option) {
      return Error(arg.size() > 1 && arg[0] == '-' ? texts::UnknownOption(name) : texts::ExtraArgument(arg));
    }
    if (std::find(given.begin(), given.end(), option->name) != given.end()) {
      return Error(texts::RepeatedOption(option->name));
    }
    given.push_back(option->name);
    std::string_view value;
    if (option->takesValue) {
      if (equals != std::string_view::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // The next argument is taken whatever it looks like, so a point such as -5,10 can follow
        // --at; for the same reason --help right after --at is read as its value.
        value = args[++i];
      } else {
        return Error(texts::MissingValue(option->name));
      }
    } else if (equals != std::string_view::npos) {
      return Error(texts::UnknownOption(arg));
    }
    if (const char *rule = option->apply(line.click, value))
      return Error(texts::InvalidValue(option->name, value, rule));
  }
  // Each period is drawn around the period, never down to nothing; the
  // button is let go before the next click is due.
  const ClickPlan &plan = line.click;
  // Checked after the loop because the options come in any order. It also keeps the unsigned
  // subtraction below from wrapping.
  if (plan.jitterMs >= plan.periodMs) {
    return Error(texts::InvalidValue("--jitter", std::to_string(plan.jitterMs), texts::kRuleJitter));
  }
  // The shortest period drawn must hold a whole click, or deadlines are
  // missed and dropped and the run clicks less often than asked.
  const std::uint64_t shortestMs = plan.periodMs - plan.jitterMs;
  // Computed in 64 bits, since twice a large hold may not fit in 32. With period 100, jitter 20
  // and a single click, the shortest period is 80: a hold of 79 passes, 80 is refused.
  const std::uint64_t clickMs =
      plan.dbl ? 2ULL * plan.holdMs + kDoubleClickPauseMs : static_cast<std::uint64_t>(plan.holdMs);
  if (clickMs >= shortestMs) return Error(texts::ScheduleTooTight(shortestMs, clickMs, plan.dbl));
  return line;
}
} // namespace

std::vector<std::string_view> ClickOptionNames() {
  std::vector<std::string_view> names;
  for (const ClickOption &option : kClickOptions) names.push_back(option.name);
  return names;
}

// For 1h30m the first pass adds 1 * 3,600,000 and the second 30 * 60,000, giving 5,400,000.
std::optional<std::uint64_t> ParseDuration(std::string_view text) {
  // Parts of hours, minutes, seconds and milliseconds, in that order, each
  // at most once: 90s, 5m, 1h30m, 2m500ms.
  constexpr struct {
    std::string_view unit;
    std::uint64_t ms;
  } kUnits[] = {{"h", 3'600'000}, {"m", 60'000}, {"s", 1'000}, {"ms", 1}};
  constexpr std::uint64_t kMostMs = 100ULL * 365 * 24 * 3'600'000; // a century
  std::uint64_t total = 0;
  std::size_t nextUnit = 0;
  std::size_t at = 0;
  if (text.empty()) return std::nullopt;
  while (at < text.size()) {
    std::uint64_t number = 0;
    const std::size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // A thirteenth digit is refused: twelve digits times the hour's 3,600,000 stay under 3.6 *
      // 10^18, which fits in 64 bits.
      if (at - digits >= 12) return std::nullopt;
      number = number * 10 + static_cast<std::uint64_t>(text[at] - '0');
      ++at;
    }
    if (at == digits) return std::nullopt;
    std::size_t end = at;
    while (end < text.size() && (text[end] < '0' || text[end] > '9')) ++end;
    // The unit is everything up to the next digit, matched whole, so ms is not taken for m. A bare
    // 90 has an empty unit and is refused.
    const std::string_view unit = text.substr(at, end - at);
    // Searching from the unit after the last one used refuses both 30m1h and 5m5m.
    std::size_t u = nextUnit;
    while (u < std::size(kUnits) && kUnits[u].unit != unit) ++u;
    if (u == std::size(kUnits)) return std::nullopt;
    total += number * kUnits[u].ms;
    if (total > kMostMs) return std::nullopt;
    nextUnit = u + 1;
    at = end;
  }
  if (total == 0) return std::nullopt;
  return total;
}

CommandLine ParseCommandLine(const std::vector<std::string> &args) {
  if (args.empty()) return {};
  const std::string &first = args.front();
  if (first == "click") return ParseClick(args);
  // Error doubles as the mark for "not found", so no row of the table may carry it.
  Action action = Action::Error;
  for (const Option &option : kOptions) {
    if (first == option.name) action = option.action;
  }
  if (action == Action::Error) {
    return Error(first.size() > 1 && first[0] == '-' ? texts::UnknownOption(first) : texts::ExtraArgument(first));
  }
  if (args.size() > 1) return Error(texts::ExtraArgument(args[1]));
  return {action, {}, {}};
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
    int reached = platform.sendCommand(Form1Description(), command);
    // Runs of clicks stop too.
    if (line.action == Action::Stop && reached != kit::Platform::kNoCommandChannel) {
      // A negative answer counts as 0 and cannot lower the number of windows reached. With no
      // window open and two click runs answering, the total is 2 and the command succeeds.
      reached += std::max(platform.sendCommand(ClickRunDescription(), kStopCommand), 0);
    }
    if (reached == kit::Platform::kNoCommandChannel) return {kExitNoSession, texts::kNoSessionBus, true};
    if (reached == 0) return {kExitNoneReached, texts::kNoCopyRunning, true};
    return {kExitDone, {}, false};
  }
  // Both are for the caller to start; reaching here with one gives the usage as an error.
  case Action::RunWindow:
  case Action::Click: break;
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
  // Cleared so that an older failure is not reported as the reason for this one.
  errno = 0;
  if (WriteAll(outcome.text, out)) return outcome.exitCode;
  // Saved before the next write can change errno; EIO stands in when the stream failed without
  // giving a reason.
  const int reason = errno != 0 ? errno : EIO;
  WriteAll(texts::OutputError(program, std::strerror(reason)), err);
  return kExitOutput;
}

} // namespace pelorin
