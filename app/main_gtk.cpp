// Entry point of the Linux edition (GTK 3): a native Wayland client where a
// Wayland compositor serves the session, an X11 client where none does
// (GDK_BACKEND=x11 forces X11). The desktop is picked by what the session
// offers.

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/click_terminal.h"
#include "app/command_line.h"
#include "app/pelorin_main.h"
#include "kit/gtk/gtk_platform.h"
#include "kit/portal/portal_desktop.h"
#include "kit/wayland/wlr_desktop.h"
#include "kit/x11/x11_desktop.h"
#include "ui/texts.h"

namespace {

constexpr const char *kAppId = "org.karvesta.Pelorin";
constexpr const char *kX11Class = "Pelorin";

// A Wayland session: wlroots' own protocols first, then the desktop portals
// (GNOME, KDE Plasma: RemoteDesktop for the clicks).
std::unique_ptr<kit::linuxos::Desktop> openWaylandDesktop() {
  if (auto wlr = kit::wayland::WlrDesktop::open()) return wlr;
  auto portal = kit::portal::PortalDesktop::open();
  // The window waits for no portal; only one that plainly cannot click ends
  // the program here, with the report.
  if (portal && !kit::portal::PortalDesktop::offersClicks()) return nullptr;
  return portal;
}

// Why the program cannot run on this display: in a box for the window, on
// the standard error for a run of clicks (and in a box where nobody reads
// it).
int CannotRun(const char *text, bool click) {
  if (!click || pelorin::NobodyReadsErrors()) {
    kit::gtk::GtkPlatform platform(nullptr);
    platform.showErrorReport(pelorin::texts::kTitle, text, nullptr);
  } else {
    std::fprintf(stderr, "%s\n", text);
  }
  return pelorin::kExitNoSession;
}

} // namespace

int main(int argc, char **argv) {
  // Wayland first where a compositor serves the session; X11 (or XWayland)
  // otherwise. Without any display the message goes to standard error.
  gdk_set_allowed_backends("wayland,x11");
  // Desktops find the desktop entry org.karvesta.Pelorin.desktop by the
  // program's name: the app id on Wayland (and the one the portals are
  // told), the class "Pelorin" (its StartupWMClass) on X11. Screen readers
  // say the application's name.
  g_set_prgname(kAppId);
  g_set_application_name(pelorin::texts::kTitle);
  // GTK's own options (--display ...) leave argv; no display is opened yet,
  // so the command line works without one.
  gtk_parse_args(&argc, &argv);
  gdk_set_program_class(kX11Class); // parsing set it from the name above
  const pelorin::CommandLine line = pelorin::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  // Named as it was started (a link, a renamed copy), as the usage says.
  gchar *name = g_path_get_basename(argc > 0 && argv[0][0] ? argv[0] : "pelorin");
  const std::string program(name);
  g_free(name);
  const bool click = line.action == pelorin::Action::Click;
  if (line.action != pelorin::Action::RunWindow && !click) {
    kit::gtk::GtkPlatform platform(nullptr);
    return pelorin::WriteOutcome(pelorin::RunCommand(line, platform, program), stdout, stderr, program);
  }

  const bool gtk = gtk_init_check(&argc, &argv);
  GdkDisplay *display = gtk ? gdk_display_get_default() : nullptr;
  if (display && GDK_IS_WAYLAND_DISPLAY(display)) {
    auto desktop = openWaylandDesktop();
    if (!desktop) return CannotRun(pelorin::texts::kNeedsWaylandInput, click);
    kit::gtk::GtkPlatform platform(std::move(desktop));
    return click ? pelorin::RunClicksOnTerminal(platform, line.click, program) : pelorin::RunPelorin(platform);
  }

  const bool x11 = display && GDK_IS_X11_DISPLAY(display);
  auto desktop = x11 ? kit::x11::X11Desktop::open() : nullptr;
  if (!desktop) {
    if (gtk) return CannotRun(pelorin::texts::kNeedsX11, click);
    std::fprintf(stderr, "%s\n", pelorin::texts::kNoDisplay);
    return pelorin::kExitNoSession;
  }
  if (!desktop->session().hasXTest()) return CannotRun(pelorin::texts::kNeedsXTest, click);
  kit::gtk::GtkPlatform platform(std::move(desktop));
  return click ? pelorin::RunClicksOnTerminal(platform, line.click, program) : pelorin::RunPelorin(platform);
}
