#pragma once
// The program's own texts (UTF-8).

namespace pelorin::texts {

inline constexpr const char *kTitle = "Pelorin";
inline constexpr const char *kModuleName = "Pelorin";
inline constexpr const char *kSetPoint = "请设置鼠标自动点击所在坐标.";
inline constexpr const char *kSetPeriod = "请设置鼠标自动点击时间周期.";
// A click the system would not deliver (the window at the point runs with
// higher rights, the secure desktop, a locked session).
inline constexpr const char *kClicksBlocked =
    "点击未能送达: 坐标处的窗口以更高的权限运行 (或桌面已锁定). 请以相同的权限启动 Pelorin.";
inline constexpr const char *kSlogan = "Karvesta 为您提供综合免费服务 ";

// When a hot key is already held by another program.
inline constexpr const char *kFixKeyHeldElsewhere =
    "Enter 键已被其他程序占用，无法用它确定坐标。停止点击请按 Ctrl+A，或点击“退出程序”按钮或窗口的关闭按钮。";
inline constexpr const char *kStopKeyHeldElsewhere =
    "Ctrl+A 键已被其他程序占用，无法用它停止点击。停止点击请点击“退出程序”按钮或窗口的关闭按钮。";
inline constexpr const char *kBothKeysHeldElsewhere =
    "Enter 键和 Ctrl+A "
    "键已被其他程序占用，无法用它们确定坐标和停止点击。停止点击请点击“退出程序”按钮或窗口的关闭按钮。";

} // namespace pelorin::texts
