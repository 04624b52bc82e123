#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "driver.h"

namespace e2e {

// A recorder window at the top left of the screen and a fresh Pelorin
// (centred, so the two never overlap).
class PelorinE2E : public ::testing::Test {
public:
  static constexpr RECT kRecorderRect{20, 20, 320, 320};

protected:
  void SetUp() override { pelorin = std::make_unique<Pelorin>(); }

  bool fieldsShow(const Pelorin &p, int x, int y) const {
    return p.text("Edit_X") == std::to_string(x) && p.text("Edit_Y") == std::to_string(y);
  }

  // Points at (x, y), waits for the fields to follow, then presses Enter
  // with the keyboard focus in the recorder until Enter reaches it: Pelorin
  // gives Enter back as it fixes the point, so from then on no tracking
  // tick comes. The pointer is then moved away; the recorder's keys and
  // button events are cleared.
  void fixPointAt(int x, int y) {
    ASSERT_TRUE(MovePointer(x, y)) << "the pointer did not move";
    ASSERT_TRUE(WaitFor([&] { return fieldsShow(*pelorin, x, y); }, 10s))
        << pelorin->text("Edit_X") << "," << pelorin->text("Edit_Y");
    ASSERT_TRUE(recorder.focus()) << "the recorder did not get the keyboard focus";
    ASSERT_TRUE(recorder.pressUntilItArrives(VK_RETURN)) << "Enter was not given back";
    ASSERT_TRUE(fieldsShow(*pelorin, x, y))
        << "the pointer moved before Enter came: " << pelorin->text("Edit_X") << "," << pelorin->text("Edit_Y");
    ASSERT_TRUE(MovePointer(x + 37, y + 41)) << "the pointer did not move";
    Pump(300ms); // tracking ticks every 100 ms
    ASSERT_TRUE(fieldsShow(*pelorin, x, y))
        << "Enter did not fix the point: " << pelorin->text("Edit_X") << "," << pelorin->text("Edit_Y");
    recorder.clear();
  }

  // The keys that reached the recorder, without Ctrl (no hot key alone).
  std::vector<UINT> typedKeys() const {
    std::vector<UINT> keys = recorder.keys();
    keys.erase(std::remove(keys.begin(), keys.end(), UINT{VK_CONTROL}), keys.end());
    return keys;
  }

  static std::vector<double> gapsMs(const std::vector<Recorder::Event> &events) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < events.size(); ++i) {
      gaps.push_back(std::chrono::duration<double, std::milli>(events[i].when - events[i - 1].when).count());
    }
    return gaps;
  }

  static double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }

  Recorder recorder{kRecorderRect};
  std::unique_ptr<Pelorin> pelorin;
};

} // namespace e2e
