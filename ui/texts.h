#pragma once
// The program's own texts (UTF-8).

namespace pelorin::texts {

inline constexpr const char *kTitle = "Pelorin";
inline constexpr const char *kModuleName = "Pelorin";
inline constexpr const char *kSetPoint = "请设置鼠标自动点击所在坐标.";
inline constexpr const char *kSetPeriod = "请设置鼠标自动点击时间周期.";
inline constexpr const char *kSlogan = "Karvesta 为您提供综合免费服务 ";

} // namespace pelorin::texts
