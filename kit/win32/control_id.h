#pragma once
// A control's ID is its index in the window's description plus a fixed
// base, so that tools outside the program find a control by name.

namespace kit::win32 {

inline constexpr int kFirstControlId = 1000;

constexpr int ControlId(int index) { return kFirstControlId + index; }
constexpr int ControlIndex(int id) { return id - kFirstControlId; }

} // namespace kit::win32
