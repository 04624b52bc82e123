#include "clicker/hot_keys.h"

#include <string>

#include "ui/form1.h"

namespace pelorin {

void HotKeyTable::acquire(kit::Platform &platform, kit::NativeForm &window) {
  for (int i = 0; i < kSlots; ++i) {
    slots_[static_cast<std::size_t>(i)] = platform.addAtom(std::to_string(i));
  }
  acquired_ = true;
  window.registerHotKey(slots_[kFixPointSlot], kit::kModNone, kit::kKeyReturn);
  window.registerHotKey(slots_[kStopSlot], kit::kModControl, kit::kKeyA);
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

void TForm1::FormDestroy() { HotKeyAtoms.release(platform(), native()); }

void TForm1::WMHotKey(std::uint32_t wParam) {
  if (HotKeyAtoms.fixesPoint(wParam)) FixPoint();
  if (HotKeyAtoms.stopsClicking(wParam)) StopClicking();
}

} // namespace pelorin
