// Entry point of the Linux edition (GTK 3 on X11).

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/pelorin_main.h"
#include "kit/gtk/gtk_platform.h"
#include "kit/portal/portal_desktop.h"
#include "kit/x11/x11_desktop.h"
#include "ui/texts.h"

int main(int argc, char **argv) {
  // X11 only: on a Wayland desktop this runs under XWayland. Wayland is
  // there only to say so when no X display is to be had: a launch from the
  // desktop's menu has no terminal to read standard error.
  gdk_set_allowed_backends("x11,wayland");
  // GTK's own options (--display ...) leave argv; no display is opened yet,
  // so the command line works without one.
  gtk_parse_args(&argc, &argv);
  const pelorin::CommandLine line = pelorin::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (line.action != pelorin::Action::RunWindow) {
    kit::gtk::GtkPlatform platform(nullptr);
    const pelorin::CommandOutcome outcome = pelorin::RunCommand(line, platform, "pelorin");
    if (!outcome.text.empty()) {
      std::FILE *stream = outcome.error ? stderr : stdout;
      std::fputs(outcome.text.c_str(), stream);
      if (outcome.text.back() != '\n') std::fputc('\n', stream);
    }
    return outcome.exitCode;
  }

  const bool gtk = gtk_init_check(&argc, &argv);
  const bool x11 = gtk && GDK_IS_X11_DISPLAY(gdk_display_get_default());
  auto desktop = x11 ? kit::x11::X11Desktop::open() : nullptr;
  if (!desktop && gtk && !x11) {
    // A Wayland desktop with portals (GNOME, KDE).
    if (auto portal = kit::portal::PortalDesktop::open()) {
      kit::gtk::GtkPlatform platform(std::move(portal));
      return pelorin::RunPelorin(platform);
    }
  }
  if (!desktop) {
    if (gtk) {
      kit::gtk::GtkPlatform platform(nullptr);
      platform.showErrorReport(pelorin::texts::kTitle, pelorin::texts::kNeedsX11, nullptr);
    } else {
      std::fprintf(stderr, "%s\n", pelorin::texts::kNeedsX11);
    }
    return 1;
  }
  const bool xtest = desktop->session().hasXTest();
  kit::gtk::GtkPlatform platform(std::move(desktop));
  if (!xtest) {
    platform.showErrorReport(pelorin::texts::kTitle, pelorin::texts::kNeedsXTest, nullptr);
    return 1;
  }

  return pelorin::RunPelorin(platform);
}
