#pragma once
// The GTK 3 backend of the Linux edition: GLib's loop, timers and the rest
// of kit/linux/glib_platform.h, with GTK's windows, boxes and browser
// launcher; pointer, clicks and hot keys through the desktop session's own
// means (kit/linux/desktop.h).

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "kit/linux/desktop.h"
#include "kit/linux/glib_platform.h"

namespace kit::gtk {

class GtkPlatform final : public linuxos::GlibPlatform {
public:
  // Call after gtk_init_check succeeded; without a desktop, only boxes and
  // the command line work.
  explicit GtkPlatform(std::unique_ptr<linuxos::Desktop> desktop) : GlibPlatform(std::move(desktop)) {}

  std::unique_ptr<NativeForm> createForm(const FormDesc &desc, FormEvents &events) override;
  void quitLoop() override;

  void showNotice(std::string_view title, std::string_view text, NativeForm *owner) override;
  void showErrorReport(std::string_view title, std::string_view text, NativeForm *owner) override;

  bool openUrl(NativeForm *owner, std::string_view url) override;

private:
  void runBox(std::string_view title, std::string_view text, NativeForm *owner, bool error);

  std::vector<GtkWidget *> boxes_; // open modal boxes, innermost last
};

} // namespace kit::gtk
