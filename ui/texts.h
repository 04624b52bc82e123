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

// Desktops that ask the user before a program may click (Wayland portals).
inline constexpr const char *kClicksNotAllowed =
    "桌面没有允许 Pelorin 点击 (请求被拒绝或关闭), 没有点击。再次点击“开始”时会重新询问。\n\n"
    "The desktop did not allow Pelorin to click (the request was refused or closed); nothing was clicked. "
    "Start again to be asked again.";
// The desktop's consent service failed again and again (it crashed, or was
// not ready): nobody refused anything.
inline std::string ClicksNotAsked(std::string_view error) {
  return "无法向桌面请求点击许可: " + std::string(error) +
         "。没有点击。再次点击“开始”时会重新询问。\n\n"
         "The desktop could not be asked to let Pelorin click: " +
         std::string(error) + ". Nothing was clicked. Start again to be asked again.";
}
inline constexpr const char *kInputSessionEnded =
    "桌面结束了 Pelorin 的输入会话 (远程桌面服务已关闭), 点击已停止。再次点击“开始”时会重新询问。\n\n"
    "The desktop ended Pelorin's input session (its remote desktop service went away); clicking stopped. "
    "Start again to be asked again.";

// Desktops that keep system-wide keys and the pointer from programs
// (Wayland compositors without the portals for them).
inline constexpr const char *kBindKeysYourself =
    "这个桌面不让程序使用全局按键: Enter 和 Ctrl+A 在这里不起作用。请在桌面设置中把下面两个命令绑定到按键:\n"
    "  pelorin --fix     确定坐标 (同 Enter)\n"
    "  pelorin --stop    停止点击 (同 Ctrl+A)\n\n"
    "This desktop does not let programs take system-wide keys: Enter and Ctrl+A do nothing here. "
    "Bind these two commands to keys in your desktop's settings:\n"
    "  pelorin --fix     fixes the point (as Enter does)\n"
    "  pelorin --stop    stops clicking (as Ctrl+A does)\n\n"
    "sway (~/.config/sway/config, then reload):\n"
    "  bindsym Mod4+Return exec pelorin --fix\n"
    "  bindsym Mod4+Ctrl+a exec pelorin --stop\n\n"
    "GNOME: Settings → Keyboard → View and Customise Shortcuts → Custom Shortcuts → +\n"
    "  Name: Pelorin fix    Command: pelorin --fix     Shortcut: Super+Return\n"
    "  Name: Pelorin stop   Command: pelorin --stop    Shortcut: Super+Ctrl+A";
inline constexpr const char *kPointerHidden =
    "这个桌面不让程序看到鼠标指针: X 和 Y 不会跟随指针, 请直接输入坐标。\n\n"
    "This desktop does not let programs see the pointer: X and Y do not follow it. Type the point in.";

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
// A Wayland desktop that offers neither a virtual pointer (wlroots) nor the
// desktop portals' remote desktop.
inline constexpr const char *kNeedsWaylandInput =
    "这个 Wayland 桌面不让程序点击: 它既没有 wlroots 的虚拟指针 (zwlr_virtual_pointer_manager_v1), "
    "也没有桌面门户的远程桌面 (org.freedesktop.portal.RemoteDesktop)。\n"
    "在 X11 会话中, 或在 sway 等 wlroots 桌面、GNOME、KDE Plasma 上, Pelorin 可以点击; "
    "在这里可以用 GDK_BACKEND=x11 通过 XWayland 启动它, 但点击只能到达 X 客户端程序。\n\n"
    "This Wayland desktop does not let programs click: it offers neither the wlroots virtual pointer "
    "(zwlr_virtual_pointer_manager_v1) nor the desktop portals' remote desktop "
    "(org.freedesktop.portal.RemoteDesktop).\n"
    "Pelorin clicks in an X11 session, and on wlroots desktops such as sway, on GNOME and on KDE Plasma; "
    "here, started with GDK_BACKEND=x11 it runs under XWayland, but its clicks reach only X clients.";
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
