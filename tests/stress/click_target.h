#pragma once
// A small window of our own in a corner of the screen, away from the main
// window and its boxes: the clicks are aimed there, and its presses are
// read on an X connection of our own. It also presses keys as a user
// would. No X11 header leaks out of here (its macros clash with our names).

#include <memory>

#include "kit/platform.h"

namespace pelorin::stress {

class ClickTarget {
public:
  ClickTarget();
  ~ClickTarget();
  ClickTarget(const ClickTarget &) = delete;
  ClickTarget &operator=(const ClickTarget &) = delete;

  // Opens the display named by DISPLAY and shows the window; false
  // without a display.
  bool open();

  // Two points inside the window; the X of one with the Y of the other is
  // inside it too.
  kit::Point point(int which) const;

  // Counts the presses that arrived since the last call.
  void readPresses();
  int presses = 0;
  int elsewhere = 0; // presses at a point that was never asked for

  void pressCtrlA();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace pelorin::stress
