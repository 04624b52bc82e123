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

} // namespace pelorin::texts
