#pragma once
// Every text the program itself shows (UTF-8), in one place. Texts of the
// class library (its error messages, the boxes' "OK") live in kit/.

#include <cstddef>
#include <string>
#include <string_view>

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

// When a hot key is already held by another program: Enter at start-up,
// Ctrl+A when clicking starts.
inline constexpr const char *kFixKeyHeldElsewhere =
    "Enter 键已被其他程序占用，无法用它确定坐标：坐标将一直跟随鼠标指针。";
inline constexpr const char *kStopKeyHeldElsewhere =
    "Ctrl+A 键已被其他程序占用，无法用它停止点击。停止点击请点击“退出程序”按钮或窗口的关闭按钮。";

// The update link.
inline std::string UpdateAddressTooLong(std::size_t length, std::size_t limit) {
  return "The update address is too long to open (" + std::to_string(length) + " bytes, at most " +
         std::to_string(limit) + ")";
}
inline std::string UpdatePageNotOpened(std::string_view address) {
  return "The system could not open the update page " + std::string(address) +
         " (no web browser is set up, or it would not start)";
}

// The Linux edition, when the desktop lacks what it needs.
inline constexpr const char *kNeedsX11 =
    "Pelorin 需要 X11 或 XWayland 会话；在 Wayland 桌面上，它的点击只能到达 X 客户端程序。\n\n"
    "Pelorin needs an X11 or XWayland session; on a Wayland desktop its clicks reach only X clients.";
inline constexpr const char *kNeedsXTest =
    "需要 X11 的 XTest 扩展。\n\nPelorin needs the XTest extension of the X server.";

// The command line (a terminal, or on Windows a box when there is none).
inline std::string Usage(std::string_view program) {
  const std::string p(program);
  return "用法 Usage: " + p +
         " [--fix | --stop | --help | --version]\n\n"
         "  (无选项)     打开窗口\n"
         "  (no option)  opens the window\n"
         "  --fix        每个正在运行的 Pelorin 确定坐标, 同 Enter 键\n"
         "               every running Pelorin fixes its point, as Enter does\n"
         "  --stop       每个正在运行的 Pelorin 停止点击, 同 Ctrl+A\n"
         "               every running Pelorin stops clicking, as Ctrl+A does\n"
         "  --help       显示本说明 / shows this help\n"
         "  --version    显示版本 / shows the version\n";
}
inline std::string UnknownOption(std::string_view option) {
  return "未知选项 / unknown option: " + std::string(option);
}
inline std::string ExtraArgument(std::string_view argument) {
  return "多余的参数 / unexpected argument: " + std::string(argument);
}
inline std::string VersionLine(std::string_view version) { return "Pelorin " + std::string(version); }
inline constexpr const char *kNoCopyRunning = "没有正在运行的 Pelorin。\nNo Pelorin is running.";
inline constexpr const char *kNoSessionBus = "没有 D-Bus 会话总线, 无法联系正在运行的 Pelorin。\n"
                                             "There is no D-Bus session bus to reach a running Pelorin on.";

} // namespace pelorin::texts
