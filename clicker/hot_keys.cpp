#include "clicker/hot_keys.h"

#include <string>

#include "ui/form1.h"
#include "ui/texts.h"

namespace pelorin {

void HotKeyTable::acquire(kit::Platform &platform, kit::NativeForm &window) {
  for (int i = 0; i < kSlots; ++i) {
    slots_[static_cast<std::size_t>(i)] = platform.addAtom(std::to_string(i));
  }
  acquired_ = true;
  fixKeyTaken_ = window.registerHotKey(slots_[kFixPointSlot], kit::kModNone, kit::kKeyReturn);
  stopKeyTaken_ = window.registerHotKey(slots_[kStopSlot], kit::kModControl, kit::kKeyA);
}

void HotKeyTable::releaseFixKey(kit::NativeForm &window) {
  if (!fixKeyTaken_ || slots_[kFixPointSlot] == slots_[kStopSlot]) return;
  fixKeyTaken_ = false;
  window.unregisterHotKey(slots_[kFixPointSlot]);
}

const char *HotKeyTable::keysLostNotice() const {
  if (!acquired_) return nullptr;
  if (!fixKeyTaken_ && !stopKeyTaken_) return texts::kBothKeysHeldElsewhere;
  if (!stopKeyTaken_) return texts::kStopKeyHeldElsewhere;
  if (!fixKeyTaken_) return texts::kFixKeyHeldElsewhere;
  return nullptr;
}

void HotKeyTable::release(kit::Platform &platform, kit::NativeForm &window) {
  if (!acquired_) return;
  acquired_ = false;
  for (const std::uint32_t id : slots_) {
    window.unregisterHotKey(id);
    platform.deleteAtom(static_cast<std::uint16_t>(id & 0xFFFFu));
  }
}

void TForm1::FormCreate() { HotKeyAtoms.acquire(platform(), native()); }

// Said once, with the window on screen: clicking can then only be stopped
// with the exit button or the close box.
void TForm1::FormShow() {
  if (const char *notice = HotKeyAtoms.keysLostNotice()) app().ShowMessage(notice);
}

void TForm1::FormDestroy() { HotKeyAtoms.release(platform(), native()); }

void TForm1::WMHotKey(std::uint32_t wParam) {
  if (HotKeyAtoms.fixesPoint(wParam)) FixPoint();
  if (HotKeyAtoms.stopsClicking(wParam)) StopClicking();
}

} // namespace pelorin
