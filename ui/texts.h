#pragma once
// Every text the program itself shows (UTF-8), in one place. Texts of the
// class library (its error messages, the boxes' "OK") live in kit/.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "kit/platform.h"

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
// What stands in the way where the desktop lets programs click only with
// its screen sharing, which it does not offer (KDE Plasma, whose KWin
// offers it only while compositing with OpenGL).
namespace detail {
inline constexpr const char *kNoScreenSharingZh =
    "Pelorin 不能在这个桌面上点击: KDE Plasma 只通过屏幕共享让程序把指针放到一个点上, 而屏幕共享不可用。"
    "KWin 只在用 OpenGL 合成桌面时提供屏幕共享, 这需要显卡驱动 (或 Mesa 的软件渲染)。没有点击。";
inline constexpr const char *kNoScreenSharingEn =
    "Pelorin cannot click on this desktop: KDE Plasma lets a program put the pointer on a point only through "
    "its screen sharing, which is not available. KWin offers screen sharing only while it composites the "
    "desktop with OpenGL, which needs a graphics driver (or Mesa's software renderer). Nothing was clicked.";
// The desktop closed its own consent dialog, left unanswered for the time
// it gives: no one refused, and nothing was asked again.
inline constexpr const char *kConsentTimedOutZh = "桌面的点击许可对话框无人回答, 桌面自己关闭了它 (超时)。没有点击。";
inline constexpr const char *kConsentTimedOutEn =
    "The desktop closed its dialog asking to let Pelorin click: nobody answered it in time. Nothing was clicked.";
} // namespace detail
// The desktop's consent service failed again and again (it crashed, or was
// not ready): nobody refused anything. Where its answer tells why, that.
inline std::string ClicksNotAsked(kit::InputFailure kind, std::string_view error) {
  if (kind == kit::InputFailure::NoScreenSharing) {
    return std::string(detail::kNoScreenSharingZh) + "\n\n" + detail::kNoScreenSharingEn;
  }
  if (kind == kit::InputFailure::ConsentTimedOut) {
    return std::string(detail::kConsentTimedOutZh) + "再次点击“开始”时会重新询问。\n\n" + detail::kConsentTimedOutEn +
           " Start again to be asked again.";
  }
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
// Where Enter still fixes the point (the fields follow the pointer over a
// surface of ours that takes the keyboard) but Ctrl+A cannot be taken.
inline constexpr const char *kBindStopKeyYourself =
    "这个桌面不让程序使用全局按键: 点击时 Ctrl+A 在这里不起作用 (Enter 或鼠标左键仍可确定坐标)。"
    "请在桌面设置中把下面的命令绑定到按键:\n"
    "  pelorin --stop    停止点击 (同 Ctrl+A)\n\n"
    "This desktop does not let programs take system-wide keys: Ctrl+A does not stop clicking here "
    "(Enter or a left click still fixes the point). Bind this command to a key in your desktop's settings:\n"
    "  pelorin --stop    stops clicking (as Ctrl+A does)\n\n"
    "sway (~/.config/sway/config, then reload):\n"
    "  bindsym Mod4+Ctrl+a exec pelorin --stop\n\n"
    "GNOME: Settings → Keyboard → View and Customise Shortcuts → Custom Shortcuts → +\n"
    "  Name: Pelorin stop   Command: pelorin --stop    Shortcut: Super+Ctrl+A";
// Ctrl+A bound by the user, Enter not.
inline constexpr const char *kBindFixKeyYourself =
    "这个桌面不让程序使用全局按键: Enter 在这里不起作用。请在桌面设置中把下面的命令绑定到按键:\n"
    "  pelorin --fix     确定坐标 (同 Enter)\n\n"
    "This desktop does not let programs take system-wide keys: Enter does nothing here. "
    "Bind this command to a key in your desktop's settings:\n"
    "  pelorin --fix     fixes the point (as Enter does)\n\n"
    "sway (~/.config/sway/config, then reload):\n"
    "  bindsym Mod4+Return exec pelorin --fix\n\n"
    "GNOME: Settings → Keyboard → View and Customise Shortcuts → Custom Shortcuts → +\n"
    "  Name: Pelorin fix    Command: pelorin --fix     Shortcut: Super+Return";
// The notice for what is left to bind; nullptr when nothing is.
inline const char *BindKeysYourself(bool fix, bool stop) {
  if (fix && stop) return kBindKeysYourself;
  if (stop) return kBindStopKeyYourself;
  if (fix) return kBindFixKeyYourself;
  return nullptr;
}
// The window's command channel could not be opened (no session bus, its
// name refused): the command line cannot reach it.
inline constexpr const char *kCommandsUnreachable =
    "pelorin --fix、--stop 和 --start 联系不到这个窗口 (无法打开它的命令通道)。请用 Enter、Ctrl+A 和窗口的按钮。\n\n"
    "pelorin --fix, --stop and --start cannot reach this window (its command channel could not be opened). Use "
    "Enter, Ctrl+A and the window's buttons.";
// The desktop's way of showing the pointer ended while the fields follow it.
inline constexpr const char *kPointerRefused =
    "Pelorin 看不到鼠标指针了: 桌面共享屏幕的请求被拒绝。X 和 Y 不再跟随指针, 请直接输入坐标。\n\n"
    "Pelorin can no longer see the pointer: sharing the screen was refused. X and Y no longer follow it; "
    "type the point in.";
inline constexpr const char *kPointerStopped =
    "Pelorin 看不到鼠标指针了: 屏幕共享已被停止。X 和 Y 不再跟随指针, 请直接输入坐标。\n\n"
    "Pelorin can no longer see the pointer: sharing the screen was stopped. X and Y no longer follow it; "
    "type the point in.";
inline constexpr const char *kPointerSetUpAgain =
    "Pelorin 看不到鼠标指针了: 桌面结束了屏幕共享。Pelorin 正在重新连接, 连接后 X 和 Y 会再次跟随指针。\n\n"
    "Pelorin can no longer see the pointer: the desktop ended its screen sharing. Pelorin is setting it up "
    "again; X and Y follow the pointer once it is back.";
inline constexpr const char *kPointerHidden =
    "这个桌面不让程序看到鼠标指针: X 和 Y 不会跟随指针, 请直接输入坐标。\n\n"
    "This desktop does not let programs see the pointer: X and Y do not follow it. Type the point in.";
inline const char *PointerLost(kit::PointerLoss why) {
  if (why == kit::PointerLoss::Refused) return kPointerRefused;
  if (why == kit::PointerLoss::Stopped) return kPointerStopped;
  if (why == kit::PointerLoss::Hidden) return kPointerHidden;
  return kPointerSetUpAgain;
}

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
// Neither a Wayland nor an X display to open (no WAYLAND_DISPLAY, no DISPLAY).
inline constexpr const char *kNoDisplay =
    "没有可用的显示: Pelorin 需要一个 Wayland 会话 (sway 等 wlroots 桌面、GNOME、KDE Plasma) 或 X11 会话。\n\n"
    "There is no display to open: Pelorin needs a Wayland session (a wlroots desktop such as sway, GNOME, "
    "KDE Plasma) or an X11 session.";
inline constexpr const char *kNeedsXTest =
    "需要 X11 的 XTest 扩展。\n\nPelorin needs the XTest extension of the X server.";

// The command line (a terminal, or on Windows a box when there is none).
// `slashHelp`: the edition also takes "/?" for --help (Windows).
inline std::string Usage(std::string_view program, bool slashHelp = false) {
  const std::string p(program);
  return "用法 Usage: " + p +
         " [--fix | --stop | --start | --help | --version]\n"
         "       " +
         p +
         " click [--at X,Y] [--period MS] [--double] [--button left|right|middle]\n"
         "             [--hold MS] [--jitter MS] [--count N] [--for TIME] [--quiet]\n\n"
         "  (无选项)     打开窗口\n"
         "  (no option)  opens the window\n"
         "  --fix        每个正在运行的 Pelorin 确定坐标, 同 Enter 键\n"
         "               every running Pelorin fixes its point, as Enter does\n"
         "  --stop       每个正在运行的 Pelorin 停止点击, 同 Ctrl+A\n"
         "               every running Pelorin stops clicking, as Ctrl+A does\n"
         "  --start      每个正在运行的 Pelorin 开始点击, 同「开始点击」按钮\n"
         "               every running Pelorin starts clicking, as its start button does\n" +
         "  --help       显示本说明 / shows this help (also -h" + (slashHelp ? ", /?" : "") +
         ")\n"
         "  --version    显示版本 / shows the version\n\n"
         "click: 不开窗口地点击 / clicks with no window, at once and then every period, until\n"
         "       Ctrl+A, --stop, Ctrl+C, or a limit:\n"
         "  --at X,Y        坐标 / the point (default: the pointer, where the desktop tells it)\n"
         "  --period MS     周期 / the period in milliseconds (default 1000)\n"
         "  --double        双击 / a double click (counts as one)\n"
         "  --button B      left (默认 default), right, middle\n"
         "  --hold MS       按住时间 / how long the button stays down (default 0)\n"
         "  --jitter MS     每个周期在 周期±MS 之间随机 / each period drawn from period±MS\n"
         "  --count N       N 次后停止 / stops after N clicks\n"
         "  --for TIME      一段时间后停止 / stops after a time: 90s, 5m, 1h30m, 500ms\n"
         "  --quiet         不显示进度 / no progress line and no summary\n\n"
         "退出码 Exit status:\n"
         "  0  完成 / done (click: ended by a limit or a stop)\n"
         "  1  没有正在运行的 Pelorin 回答 (--fix, --stop, --start), 或窗口无法建立, 或桌面拒绝点击,\n"
         "     或没有办法停止不限次数的点击\n"
         "     no running Pelorin answered (--fix, --stop, --start), the window could not\n"
         "     be made, the desktop refused or failed the clicks, or nothing could stop\n"
         "     a run without --count or --for (click)\n"
         "  2  用法错误 / a usage error (an unknown option, an extra argument, a bad value)\n"
         "  3  没有会话总线或显示, 或桌面不让程序点击\n"
         "     no session bus or display to reach, or a desktop that lets no program click\n"
         "  4  输出无法写出 / the output could not be written\n";
}
inline std::string UnknownOption(std::string_view option) {
  return "未知选项 / unknown option: " + std::string(option);
}
inline std::string ExtraArgument(std::string_view argument) {
  return "多余的参数 / unexpected argument: " + std::string(argument);
}
// The line after a usage error.
inline std::string TryHelp(std::string_view program) {
  return "Try '" + std::string(program) + " --help' for more information.";
}
// --version, in the form of the GNU coding standards.
inline std::string VersionText(std::string_view program, std::string_view version, std::string_view year,
                               std::string_view holder) {
  return std::string(program) + " " + std::string(version) + "\nCopyright (C) " + std::string(year) + " " +
         std::string(holder) +
         "\nLicense: MIT <https://opensource.org/licenses/MIT>\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}
// The Linux edition's `pelorin` hands its command line to a program of its
// own (the window's, or the light one of the commands) and could not start
// it (a broken installation): a printf format of the name the program was
// started by, the program it looked for and the system's reason.
inline constexpr const char *kProgramMissing = "%s: 无法启动 / cannot start %s: %s\n";
// --help or --version whose output could not be written (closed, full).
inline std::string OutputError(std::string_view program, std::string_view reason) {
  return std::string(program) + ": 无法写出 / write error: " + std::string(reason);
}
inline constexpr const char *kNoCopyRunning = "没有正在运行的 Pelorin。\nNo Pelorin is running.";
inline constexpr const char *kNoSessionBus = "没有 D-Bus 会话总线, 无法联系正在运行的 Pelorin。\n"
                                             "There is no D-Bus session bus to reach a running Pelorin on.";

// `pelorin click`: errors of its values (one line each), then what it says
// while it runs.
inline std::string InvalidValue(std::string_view option, std::string_view value, std::string_view rule) {
  return "无效的值 / invalid value for " + std::string(option) + ": '" + std::string(value) + "' (" +
         std::string(rule) + ")";
}
inline std::string MissingValue(std::string_view option) { return "缺少值 / missing value for " + std::string(option); }
inline std::string RepeatedOption(std::string_view option) {
  return "选项重复 / option given twice: " + std::string(option);
}
inline std::string OptionWithoutClick(std::string_view option) {
  return "选项只用于 click / option only for 'click': " + std::string(option);
}
inline constexpr const char *kRulePeriod = "a whole number of milliseconds, 1 to 2147483647";
inline constexpr const char *kRuleMs = "a whole number of milliseconds, 0 or more";
inline constexpr const char *kRuleCount = "a whole number, 1 or more";
inline constexpr const char *kRuleButton = "left, right or middle";
inline constexpr const char *kRuleDuration = "a time such as 90s, 5m, 1h30m or 500ms";
inline constexpr const char *kRulePoint = "X,Y in screen pixels";
inline constexpr const char *kRuleJitter = "below the period";
// The shortest period drawn (--period minus --jitter) must be longer than
// a whole click, or the run clicks less often than asked.
inline std::string ScheduleTooTight(std::uint64_t shortestMs, std::uint64_t clickMs, bool dbl) {
  return "最短周期 (--period 减 --jitter) " + std::to_string(shortestMs) + " 毫秒, 不长于一次点击的 " +
         std::to_string(clickMs) + " 毫秒 / the shortest period (--period minus --jitter) is " +
         std::to_string(shortestMs) + " ms, not longer than a click, which takes " + std::to_string(clickMs) + " ms (" +
         (dbl ? "--hold twice and the 100 ms pause of --double" : "--hold") + ")";
}
inline constexpr const char *kClickAtNeeded = "这个桌面不让程序读取指针的位置, 请用 --at X,Y 给出坐标 / "
                                              "this desktop does not tell where the pointer is: give the point "
                                              "with --at X,Y";
// A run's own reports (kRun*, RunNotAsked) are lines on its terminal; the
// window's (kClicks*, ClicksNotAsked, kInputSessionEnded) are notices.
inline constexpr const char *kRunNotMade = "系统资源不足, 无法开始点击。\n"
                                           "The system could not start clicking (no window, thread or "
                                           "timer left).";
inline constexpr const char *kRunStopKeyHeldElsewhere =
    "Ctrl+A 键已被其他程序占用; 请用 Ctrl+C 或 pelorin --stop 停止点击。\n"
    "Ctrl+A is held by another program: stop with Ctrl+C or pelorin --stop.";
// Ctrl+A asked of a desktop that answers later, and not given.
inline constexpr const char *kRunStopKeyDeclined =
    "桌面没有把 Ctrl+A 给 Pelorin (用户没有同意); 请用 Ctrl+C 或 pelorin --stop 停止点击。\n"
    "The desktop did not give Ctrl+A to Pelorin (the user did not allow it): stop with Ctrl+C or pelorin --stop.";
inline constexpr const char *kRunNoStopKey =
    "这个桌面不让程序使用全局按键, Ctrl+A 不能停止点击; 请用 Ctrl+C 或 pelorin --stop。\n"
    "This desktop gives programs no system-wide keys, so Ctrl+A does not stop clicking: stop with Ctrl+C or "
    "pelorin --stop.";
// What a run says of Ctrl+A once the desktop answered; nullptr: nothing (a
// key given, or a desktop that failed: it refused the key to no one).
inline const char *RunStopKeyNotGiven(kit::HotKeyOutcome outcome) {
  switch (outcome) {
  case kit::HotKeyOutcome::Refused: return kRunStopKeyHeldElsewhere;
  case kit::HotKeyOutcome::Declined: return kRunStopKeyDeclined;
  case kit::HotKeyOutcome::Unavailable: return kRunNoStopKey;
  case kit::HotKeyOutcome::Taken:
  case kit::HotKeyOutcome::Failed: break;
  }
  return nullptr;
}
// A run without limits that neither `pelorin --stop` nor Ctrl+A could end;
// `why` is why Ctrl+A is missing.
inline std::string RunNothingStops(kit::HotKeyOutcome why) {
  const char *zh = "桌面没有回应";
  const char *en = "the desktop did not answer for it";
  if (why == kit::HotKeyOutcome::Unavailable) {
    zh = "这个桌面不让程序使用全局按键";
    en = "this desktop gives programs no system-wide keys";
  } else if (why == kit::HotKeyOutcome::Refused) {
    zh = "另一个程序占用了它";
    en = "another program holds it";
  } else if (why == kit::HotKeyOutcome::Declined) {
    zh = "桌面没有给出它";
    en = "the desktop did not give it";
  }
  return std::string(
             "没有办法停止这次点击: pelorin --stop 联系不到它 (无法在会话总线上打开命令通道), Ctrl+A 也不可用 (") +
         zh +
         ")。请用 --count 或 --for 给出限制。\n"
         "Nothing could stop this run: pelorin --stop cannot reach it (its command channel on the session bus could "
         "not be opened), and Ctrl+A is not available (" +
         en + "). Give a limit with --count or --for.";
}
inline constexpr const char *kRunBlocked =
    "点击未能送达: 坐标处的窗口以更高的权限运行 (或桌面已锁定)。点击继续。\n"
    "The clicks are not arriving: the window at the point runs with higher rights (or the desktop is locked). "
    "Clicking goes on.";
inline constexpr const char *kRunNotAllowed = "桌面没有允许 Pelorin 点击 (请求被拒绝或关闭), 没有点击。\n"
                                              "The desktop did not allow Pelorin to click (the request was "
                                              "refused or closed); nothing was clicked.";
inline constexpr const char *kRunSessionEnded =
    "桌面结束了 Pelorin 的输入会话 (远程桌面服务已关闭), 点击已停止。\n"
    "The desktop ended Pelorin's input session (its remote desktop service went away); clicking stopped.";
inline std::string RunNotAsked(kit::InputFailure kind, std::string_view error) {
  if (kind == kit::InputFailure::NoScreenSharing) {
    return std::string(detail::kNoScreenSharingZh) + "\n" + detail::kNoScreenSharingEn;
  }
  if (kind == kit::InputFailure::ConsentTimedOut) {
    return std::string(detail::kConsentTimedOutZh) + "\n" + detail::kConsentTimedOutEn;
  }
  return "无法向桌面请求点击许可: " + std::string(error) + "。没有点击。\n" +
         "The desktop could not be asked to let Pelorin click: " + std::string(error) + ". Nothing was clicked.";
}
namespace detail {
inline std::string Tenths(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}
inline std::string Clicks(std::uint64_t clicks) {
  return std::to_string(clicks) + (clicks == 1 ? " click" : " clicks");
}
inline std::string Rate(std::uint64_t clicks, double seconds) {
  return Tenths(seconds > 0 ? static_cast<double>(clicks) / seconds : 0) + " clicks/s";
}
} // namespace detail
// The progress line, rewritten in place while clicking.
inline std::string ClickProgress(std::uint64_t clicks, double seconds) {
  return detail::Clicks(clicks) + "  " + detail::Tenths(seconds) + " s  " + detail::Rate(clicks, seconds);
}
// The summary once clicking ended.
inline std::string ClickSummary(std::uint64_t clicks, double seconds) {
  return detail::Clicks(clicks) + " in " + detail::Tenths(seconds) + " s (" + detail::Rate(clicks, seconds) + ")";
}

} // namespace pelorin::texts
