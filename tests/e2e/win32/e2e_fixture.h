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
protected:
  static constexpr RECT kRecorderRect{20, 20, 320, 320};

  void SetUp() override { pelorin = std::make_unique<Pelorin>(); }

  bool fieldsShow(const Pelorin &p, int x, int y) const {
    return p.text("Edit_X") == std::to_string(x) && p.text("Edit_Y") == std::to_string(y);
  }

  // Points at (x, y), waits for the fields to follow, then presses Enter
  // with the keyboard focus in the recorder.
  void fixPointAt(int x, int y) {
    MovePointer(x, y);
    ASSERT_TRUE(WaitFor([&] { return fieldsShow(*pelorin, x, y); }, 3s))
        << pelorin->text("Edit_X") << "," << pelorin->text("Edit_Y");
    recorder.focus();
    PressKey(VK_RETURN);
    // The hot key reaches Pelorin through the other program and Wine's
    // server: on a busy machine that can outlast a tracking tick.
    Pump(300ms);
    MovePointer(x + 37, y + 41);
    Pump(300ms);
    ASSERT_TRUE(fieldsShow(*pelorin, x, y)) << "Enter did not fix the point";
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
