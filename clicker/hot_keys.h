#pragma once
// The system-wide hot keys: a table of 13 identifiers, each the global atom
// named by its index; slot 11 is bound to Enter, slot 12 to Ctrl+A.
//
// Enter is taken when the window is made and given back once it has fixed
// the point; Ctrl+A is taken only while clicking runs, so that other
// programs keep it (select all) the rest of the time.

#include <array>
#include <cstdint>

#include "kit/platform.h"

namespace pelorin {

class HotKeyTable {
public:
  static constexpr int kSlots = 13;
  static constexpr int kFixPointSlot = 11; // Enter
  static constexpr int kStopSlot = 12;     // Ctrl+A

  // Adds the atoms "0" ... "12" in order, then registers Enter for the
  // window. A key another program holds is only lost; fixKeyTaken() says so.
  void acquire(kit::Platform &platform, kit::NativeForm &window);
  // For every slot in order: unregister, then delete its atom.
  void release(kit::Platform &platform, kit::NativeForm &window);
  // Gives Enter back to other programs once it has nothing left to do.
  void releaseFixKey(kit::NativeForm &window);
  // Registers Ctrl+A while clicking runs: true when it is held (now or
  // already), false when another program holds it.
  bool takeStopKey(kit::NativeForm &window);
  // Gives Ctrl+A back once clicking stops.
  void releaseStopKey(kit::NativeForm &window);

  // A desktop that answers later tells how a key turned out. A key it did
  // not give is no longer held; the answer is what that means now.
  struct Settled {
    bool fixKeyLost = false;  // Enter, still wanted, was not given
    bool stopKeyLost = false; // Ctrl+A, still wanted, was not given
  };
  Settled settled(std::uint32_t id, kit::HotKeyOutcome outcome);

  bool fixKeyTaken() const { return fixKeyTaken_; }
  bool stopKeyTaken() const { return stopKeyTaken_; }
  // Enter could not be taken when the window was made.
  bool fixKeyLost() const { return acquired_ && !fixKeyWasTaken_; }

  // What a hot-key notification with this identifier asks for; both
  // actions when both slots hold it.
  bool fixesPoint(std::uint32_t id) const { return id == slots_[kFixPointSlot]; }
  bool stopsClicking(std::uint32_t id) const { return id == slots_[kStopSlot]; }

  std::uint32_t operator[](int slot) const { return slots_[static_cast<std::size_t>(slot)]; }

private:
  // Both keys under one identifier (their atoms could not be made): the
  // system knows the registration by the identifier alone, so it stays
  // while either key still needs it.
  bool shared() const { return slots_[kFixPointSlot] == slots_[kStopSlot]; }

  std::array<std::uint32_t, kSlots> slots_{};
  bool acquired_ = false;
  bool fixKeyWasTaken_ = false;
  bool fixKeyTaken_ = false;
  bool stopKeyTaken_ = false;
};

// What the user must bind to keys in the desktop, as `pelorin --fix` and
// `pelorin --stop`, because no key of ours does it: nothing where the
// desktop gives system-wide keys; otherwise Enter unless the desktop still
// let us take it (while tracking), and each command unless it is bound
// already where we could read it.
struct KeysToBind {
  bool fix = false;
  bool stop = false;
};
KeysToBind KeysLeftToBind(const kit::DesktopReach &reach, bool fixKeyTaken);

} // namespace pelorin
