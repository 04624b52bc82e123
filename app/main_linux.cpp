// The Linux edition's commands, with GLib, GIO and Xlib alone (`pelorin`,
// app/main_start.cpp, starts this program for any command line): it
// answers the command line (--help, --version, --fix, --stop, --start) and
// runs `pelorin click` on an X display, so that a command that shows no
// window does not pay for GTK's loading and set-up. Everything else (the
// window, clicks on Wayland, a run whose errors need a box) is decided
// before anything starts and handed to the GTK program (app/main_gtk.cpp)
// by exec: the same process, arguments and environment.

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/click_terminal.h"
#include "app/command_line.h"
#include "kit/linux/display_choice.h"
#include "kit/linux/glib_platform.h"
#include "kit/x11/x11_desktop.h"
#include "ui/texts.h"

namespace {

constexpr const char *kAppId = "org.karvesta.Pelorin";

// GTK's own options, which the GTK program takes off its command line.
bool IsGtkOption(std::string_view arg) {
  for (const std::string_view option : {"--display", "--class", "--name", "--gtk-module", "--g-fatal-warnings",
                                        "--gtk-debug", "--gtk-no-debug", "--gdk-debug", "--gdk-no-debug"}) {
    if (arg.substr(0, option.size()) == option && (arg.size() == option.size() || arg[option.size()] == '='))
      return true;
  }
  return false;
}

// The GTK program, beside this one (in the build tree and in the libexec
// folder once installed; never found through PATH or the environment).
std::string GtkProgram() {
  std::vector<char> self(4096);
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) return {}; // no such program: exec says so
  std::string folder(self.data(), static_cast<std::size_t>(length));
  folder.erase(folder.rfind('/') + 1);
  return folder + PELORIN_GTK_PROGRAM_NAME;
}

// Becomes the GTK program; returns only when it cannot start.
int HandOver(char **argv, const std::string &program) {
  const std::string path = GtkProgram();
  execv(path.c_str(), argv);
  std::fprintf(stderr, pelorin::texts::kProgramMissing, program.c_str(), path.c_str(), std::strerror(errno));
  return pelorin::kExitNoneReached;
}

} // namespace

int main(int argc, char **argv) {
  // Named as it was started (a link, a renamed copy), as the usage says.
  gchar *name = g_path_get_basename(argc > 0 && argv[0][0] ? argv[0] : "pelorin");
  const std::string program(name);
  g_free(name);
  // The window (no argument: as the desktop starts it) at once.
  if (argc <= 1) return HandOver(argv, program);
  for (int i = 1; i < argc; ++i) {
    if (IsGtkOption(argv[i])) return HandOver(argv, program);
  }
  // As GTK sets it up for the GTK program.
  std::setlocale(LC_ALL, "");
  g_set_prgname(kAppId);
  g_set_application_name(pelorin::texts::kTitle);
  const pelorin::CommandLine line = pelorin::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (line.action == pelorin::Action::RunWindow) return HandOver(argv, program);
  if (line.action != pelorin::Action::Click) {
    kit::linuxos::GlibPlatform platform(nullptr);
    return pelorin::WriteOutcome(pelorin::RunCommand(line, platform, program), stdout, stderr, program);
  }

  // A run of clicks here only on an X display GTK would open too, with an
  // error that goes to a terminal: a box needs GTK.
  if (pelorin::NobodyReadsErrors() || kit::linuxos::ChooseDisplay(std::getenv) != kit::linuxos::DisplayChoice::X11)
    return HandOver(argv, program);
  auto desktop = kit::x11::X11Desktop::open();
  // GDK would try what comes after X11 in GDK_BACKEND, or say there is no
  // display, in its own words.
  if (!desktop) return HandOver(argv, program);
  if (!desktop->session().hasXTest()) {
    std::fprintf(stderr, "%s\n", pelorin::texts::kNeedsXTest);
    return pelorin::kExitNoSession;
  }
  kit::linuxos::GlibPlatform platform(std::move(desktop));
  return pelorin::RunClicksOnTerminal(platform, line.click, program);
}
