/*
 * Builds the script's source as one string, pasting the bus name, plugin name and report constants
 * into single-quoted JavaScript literals without escaping, so none may contain a quote or
 * backslash.
 */
#include "kit/portal/kwin_script.h"

namespace kit::portal {

std::string KWinPointerScript(const std::string &us, const std::string &plugin) {
  // The direct report() call runs before timer is assigned. It only brings ticks to 1, and
  // ownerLeft, which stops timer, is first asked for on the tenth call.
  return "var lastX = null, lastY = null, ticks = 0;\n"
         "function ownerLeft(here) {\n"
         "  if (here) return;\n"
         "  timer.stop();\n"
         "  callDBus('org.kde.KWin', '/Scripting', 'org.kde.kwin.Scripting', 'unloadScript', '" +
         plugin +
         "');\n"
         "}\n"
         "function report() {\n"
         "  if (++ticks % 10 === 0) callDBus('org.freedesktop.DBus', '/org/freedesktop/DBus', "
         "'org.freedesktop.DBus', 'NameHasOwner', '" +
         us +
         "', ownerLeft);\n"
         "  var p = workspace.cursorPos;\n"
         "  if (p.x === lastX && p.y === lastY) return;\n"
         "  lastX = p.x; lastY = p.y;\n"
         "  callDBus('" +
         us + "', '" + kReportPath + "', '" + kReportInterface +
         "', 'Position', p.x, p.y);\n"
         "}\n"
         "report();\n"
         "var timer = new QTimer();\n"
         "timer.interval = 100;\n"
         "timer.timeout.connect(report);\n"
         "timer.start();\n";
}

} // namespace kit::portal
