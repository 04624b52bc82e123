/*
 * Keeps one flag for each of the two keys, saying whether this program still holds it. acquire()
 * has to run first, because takeStopKey(), settled() and release() do nothing before it. The
 * release calls clear the flag before they unregister, so a late answer passed to settled() finds
 * nothing to take away.
 */
#include "clicker/hot_keys.h"

#include <string>

namespace pelorin {

void HotKeyTable::acquire(kit::Platform &platform, kit::NativeForm &window) {
  for (int i = 0; i < kSlots; ++i) {
    slots_[static_cast<std::size_t>(i)] = platform.addAtom(std::to_string(i));
  }
  acquired_ = true;
  fixKeyTaken_ = window.registerHotKey(slots_[kFixPointSlot], kit::kModNone, kit::kKeyReturn);
  // Outlives releaseFixKey(), so fixKeyLost() stays false for an Enter that was held and then
  // given back.
  fixKeyWasTaken_ = fixKeyTaken_;
}

void HotKeyTable::releaseFixKey(kit::NativeForm &window) {
  if (!fixKeyTaken_) return;
  fixKeyTaken_ = false;
  if (shared() && stopKeyTaken_) return;
  window.unregisterHotKey(slots_[kFixPointSlot]);
}

bool HotKeyTable::takeStopKey(kit::NativeForm &window) {
  if (!acquired_) return false;
  if (!stopKeyTaken_) stopKeyTaken_ = window.registerHotKey(slots_[kStopSlot], kit::kModControl, kit::kKeyA);
  return stopKeyTaken_;
}

void HotKeyTable::releaseStopKey(kit::NativeForm &window) {
  if (!stopKeyTaken_) return;
  stopKeyTaken_ = false;
  if (shared() && fixKeyTaken_) return;
  window.unregisterHotKey(slots_[kStopSlot]);
}

HotKeyTable::Settled HotKeyTable::settled(std::uint32_t id, kit::HotKeyOutcome outcome) {
  Settled lost;
  if (!acquired_ || outcome == kit::HotKeyOutcome::Taken) return lost;
  // An answer for a key already given back (or never wanted) changes nothing.
  if (fixesPoint(id) && fixKeyTaken_) {
    fixKeyTaken_ = false;
    fixKeyWasTaken_ = false;
    lost.fixKeyLost = true;
  }
  // Not an else: under a shared identifier one refusal loses both keys.
  if (stopsClicking(id) && stopKeyTaken_) {
    stopKeyTaken_ = false;
    lost.stopKeyLost = true;
  }
  return lost;
}

void HotKeyTable::release(kit::Platform &platform, kit::NativeForm &window) {
  if (!acquired_) return;
  acquired_ = false;
  fixKeyTaken_ = false;
  stopKeyTaken_ = false;
  // Unregistering comes first, so no registration outlives its atom.
  for (const std::uint32_t id : slots_) {
    window.unregisterHotKey(id);
    platform.deleteAtom(static_cast<std::uint16_t>(id & 0xFFFFu));
  }
}

KeysToBind KeysLeftToBind(const kit::DesktopReach &reach, bool fixKeyTaken) {
  if (reach.globalKeys) return {};
  // With no global keys, Enter held and nothing bound, this gives {false, true}: only the stop
  // command is left.
  return {!fixKeyTaken && !reach.fixBound, !reach.stopBound};
}

} // namespace pelorin
