// Random sequences of user actions against the real main window on the
// fake backend. After each step the state table's effects are checked
// against a small model of it, then its invariants.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "kit/application.h"
#include "kit/fake/fake_platform.h"
#include "kit/int_text.h"
#include "ui/form1.h"
#include "ui/texts.h"

namespace {

#define CHECK(condition)                                                                                               \
  do {                                                                                                                 \
    if (!(condition)) {                                                                                                \
      std::fprintf(stderr, "controller_fuzz.cpp:%d: %s failed\n", __LINE__, #condition);                               \
      std::abort();                                                                                                    \
    }                                                                                                                  \
  } while (0)

int downs(const std::vector<std::string> &log) {
  return static_cast<int>(std::count(log.begin(), log.end(), std::string("down")));
}

// Ticks begun: each starts with a move (a double click begun in an earlier
// step may still end with its second click in this one).
int ticksBegun(const std::vector<std::string> &log) {
  return static_cast<int>(
      std::count_if(log.begin(), log.end(), [](const std::string &e) { return e.rfind("move ", 0) == 0; }));
}

// Where a click tick may put the pointer: the fields' values as they were
// before the step, or, while tracking runs, the pointer it copies into them;
// either kept on the screen.
struct Targets {
  bool fieldsValid = false;
  kit::Point fields{};
  bool tracking = false;
  kit::Point pointer{};
  kit::Rect screen{};

  bool allows(const std::string &move) const {
    const auto at = [&](kit::Point p) {
      const kit::Point q = kit::ClampToRect(p, screen);
      return move == "move " + std::to_string(q.x) + "," + std::to_string(q.y);
    };
    return (fieldsValid && at(fields)) || (tracking && at(pointer));
  }
};

// Every press lands where the model says: the move before it goes there.
// A press before any move of this step is the second click of a double
// click begun in an earlier step, at the move checked then (`earlier`).
bool pressesLandOnTargets(const std::vector<std::string> &log, const Targets &targets, std::string &earlier) {
  const std::string *lastMove = nullptr;
  for (const std::string &entry : log) {
    if (entry.rfind("move ", 0) == 0) lastMove = &entry;
    if (entry == "down" && (lastMove ? !targets.allows(*lastMove) : earlier.empty())) return false;
  }
  if (lastMove) earlier = *lastMove;
  return true;
}

std::string randomText(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
  case 0: return std::to_string(in.ConsumeIntegralInRange<int>(-3, 400));
  case 1: return "";
  case 2: return in.PickValueInArray({"abc", " 250", "$FA", "-1", "0", "0x10", "2147483648", " "});
  default: return in.ConsumeRandomLengthString(12);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  kit::fake::FakePlatform platform;
  platform.timersLeft = in.ConsumeIntegralInRange(1, 4);
  auto app = std::make_unique<kit::Application>(platform);
  app->SetTitle("Pelorin");
  auto &form = app->CreateForm<pelorin::TForm1>();
  kit::fake::FakeForm &window = *platform.lastForm;
  app->Run();

  int depth = 0;
  platform.whileModal = [&](const std::string &) {
    if (depth++ < 2 && in.remaining_bytes() > 0) platform.advance(in.ConsumeIntegralInRange(0, 300));
    --depth;
  };

  bool trackingWasOff = false;
  std::string earlierMove;
  bool destroyed = false;
  for (int step = 0; step < 64 && in.remaining_bytes() > 0 && !destroyed; ++step) {
    const bool clickingBefore = !app->terminated() && form.Timer_Click.running();
    const bool closedBefore = app->terminated();
    const bool keysHeld = platform.hotKeyRegistrations() > 0;
    Targets targets;
    targets.tracking = form.TimerGetXY.Enabled();
    targets.pointer = platform.pointer;
    targets.screen = platform.screen;
    std::int32_t x = 0, y = 0;
    targets.fieldsValid = kit::TryStrToInt(form.Edit_X.Text(), x) && kit::TryStrToInt(form.Edit_Y.Text(), y);
    targets.fields = {x, y};
    const std::string periodText = form.EditClickTime.Text();
    const bool fieldsEmpty = form.Edit_X.Text().empty() || form.Edit_Y.Text().empty();
    const std::uint32_t intervalBefore = form.Timer_Click.Interval();
    const bool enabledBefore = form.Timer_Click.Enabled();
    bool started = false;
    const int action = in.ConsumeIntegralInRange(0, 8);
    switch (action) {
    case 0:
      window.click("Button3");
      started = true;
      break;
    case 1: window.pressKey(kit::kModNone, kit::kKeyReturn); break;
    case 2: window.pressKey(kit::kModControl, kit::kKeyA); break;
    case 3: window.type(in.PickValueInArray({"Edit_X", "Edit_Y", "EditClickTime", "EditVer"}), randomText(in)); break;
    case 4: window.click(in.ConsumeBool() ? "RadioButton_C1" : "RadioButton_C2"); break;
    case 5: platform.advance(in.ConsumeIntegralInRange(0, 2500)); break;
    case 6: window.pressClose(); break;
    case 7: platform.pointer = {in.ConsumeIntegral<std::int32_t>(), in.ConsumeIntegral<std::int32_t>()}; break;
    case 8:
      if (app->terminated()) {
        app->DestroyForms();
        destroyed = true;
      }
      break;
    }
    const auto log = platform.take();
    if (destroyed) break;

    // The state table's effects.
    const auto notices = [&](const char *text) {
      return std::count(log.begin(), log.end(), std::string("notice Pelorin|") + text);
    };
    // (Once the window is closing only the invariants below are checked.)
    if (!closedBefore && action == 0) { // the start button
      if (fieldsEmpty) {
        CHECK(notices(pelorin::texts::kSetPoint) == 1);
        CHECK(form.Timer_Click.Enabled() == enabledBefore && form.Timer_Click.Interval() == intervalBefore);
      } else if (periodText.empty()) {
        CHECK(notices(pelorin::texts::kSetPeriod) == 1);
        CHECK(form.Timer_Click.Enabled() == enabledBefore && form.Timer_Click.Interval() == intervalBefore);
      } else {
        std::int32_t period = 0;
        CHECK(form.Timer_Click.Enabled());
        if (kit::TryStrToInt(periodText, period)) {
          CHECK(form.Timer_Click.Interval() == static_cast<std::uint32_t>(period));
        }
      }
    }
    if (!closedBefore && keysHeld && action == 1) CHECK(!form.TimerGetXY.Enabled()); // Enter
    if (!closedBefore && keysHeld && action == 2) {                                  // Ctrl+A
      CHECK(!form.Timer_Click.Enabled() && form.Timer_Click.Interval() == 0);
    }
    CHECK(pressesLandOnTargets(log, targets, earlierMove));

    // Timer states follow the state table.
    CHECK(!form.Timer_Click.running() || (form.Timer_Click.Enabled() && form.Timer_Click.Interval() != 0));
    CHECK(form.TimerGetXY.Interval() == 100);
    if (trackingWasOff) CHECK(!form.TimerGetXY.Enabled());
    trackingWasOff = !form.TimerGetXY.Enabled();
    // Exactly one click mode.
    CHECK(form.RadioButton_C1.Checked() != form.RadioButton_C2.Checked());
    // Ctrl+A is held exactly while clicking is on (running or armed).
    CHECK(form.HotKeyAtoms.stopKeyTaken() == form.Timer_Click.Enabled());
    // No click while idle, none once closing.
    if (!clickingBefore && !started) CHECK(ticksBegun(log) == 0);
    if (app->terminated() && !started) CHECK(ticksBegun(log) == 0 || clickingBefore);
    // A tick's report never opens inside another tick's report.
    CHECK(platform.maxOpenBoxes <= 2);
  }
  if (!destroyed) app->DestroyForms();
  platform.take();
  platform.advance(10000);
  CHECK(downs(platform.take()) == 0);
  CHECK(platform.hotKeyRegistrations() == 0);
  CHECK(platform.liveAtoms() == 0);
  CHECK(platform.runningTimers() == 0);
  return 0;
}
