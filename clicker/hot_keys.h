#pragma once
// The system-wide hot keys: a table of 13 identifiers, each the global atom
// named by its index; slot 11 is bound to Enter, slot 12 to Ctrl+A.

#include <array>
#include <cstdint>

#include "kit/platform.h"

namespace pelorin {

class HotKeyTable {
public:
  static constexpr int kSlots = 13;
  static constexpr int kFixPointSlot = 11; // Enter
  static constexpr int kStopSlot = 12;     // Ctrl+A

  enum class Action { None, FixPoint, StopClicking };

  // Adds the atoms "0" ... "12" in order, then registers Enter and Ctrl+A
  // for the window. A key held elsewhere only loses that key; which ones
  // were lost is remembered for the notice.
  void acquire(kit::Platform &platform, kit::NativeForm &window);
  // For every slot in order: unregister, then delete its atom.
  void release(kit::Platform &platform, kit::NativeForm &window);
  // Gives Enter back to other programs once it has nothing left to do.
  // Not when Ctrl+A shares its identifier: that one must stay.
  void releaseFixKey(kit::NativeForm &window);

  bool fixKeyTaken() const { return fixKeyTaken_; }
  bool stopKeyTaken() const { return stopKeyTaken_; }
  // The notice naming the keys that could not be taken; null when both were.
  const char *keysLostNotice() const;

  // What a hot-key notification with this identifier asks for; both
  // actions when both slots hold it.
  bool fixesPoint(std::uint32_t id) const { return id == slots_[kFixPointSlot]; }
  bool stopsClicking(std::uint32_t id) const { return id == slots_[kStopSlot]; }

  std::uint32_t operator[](int slot) const { return slots_[static_cast<std::size_t>(slot)]; }

private:
  std::array<std::uint32_t, kSlots> slots_{};
  bool acquired_ = false;
  bool fixKeyTaken_ = false;
  bool stopKeyTaken_ = false;
};

} // namespace pelorin
