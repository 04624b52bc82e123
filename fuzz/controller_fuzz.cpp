// Random sequences of user actions against the real main window on the
// fake backend; the state table's invariants are checked after each step.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "kit/application.h"
#include "kit/fake/fake_platform.h"
#include "ui/form1.h"

namespace {

#define CHECK(condition) \
  do {                   \
    if (!(condition)) std::abort(); \
  } while (0)

int downs(const std::vector<std::string> &log) {
  return static_cast<int>(std::count(log.begin(), log.end(), std::string("down")));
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
  bool destroyed = false;
  for (int step = 0; step < 64 && in.remaining_bytes() > 0 && !destroyed; ++step) {
    const bool clickingBefore = !app->terminated() && form.Timer_Click.running();
    bool started = false;
    switch (in.ConsumeIntegralInRange(0, 8)) {
    case 0: window.click("Button3"); started = true; break;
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

    // Timer states follow the state table.
    CHECK(!form.Timer_Click.running() || (form.Timer_Click.Enabled() && form.Timer_Click.Interval() != 0));
    CHECK(form.TimerGetXY.Interval() == 100);
    if (trackingWasOff) CHECK(!form.TimerGetXY.Enabled());
    trackingWasOff = !form.TimerGetXY.Enabled();
    // Exactly one click mode.
    CHECK(form.RadioButton_C1.Checked() != form.RadioButton_C2.Checked());
    // No click while idle, none once closing.
    if (!clickingBefore && !started) CHECK(downs(log) == 0);
    if (app->terminated() && !started) CHECK(downs(log) == 0 || clickingBefore);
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
