#pragma once
// The GTK 3 backend of the Linux edition: windows, loop, boxes and timers
// with GTK and GLib; pointer, clicks and hot keys through the desktop
// session's own means (kit/linux/desktop.h).

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kit/linux/desktop.h"
#include "kit/platform.h"
#include "kit/posted_work.h"
#include "kit/x11/atom_table.h"

namespace kit::gtk {

class GtkPlatform final : public Platform {
public:
  // Call after gtk_init_check succeeded; without a desktop, only boxes and
  // the command line work. With one, SIGTERM, SIGINT and SIGHUP (the
  // session's logout, Ctrl+C, a closed terminal) close the main window as
  // its close box does, from the loop: the program then ends as usual.
  explicit GtkPlatform(std::unique_ptr<linuxos::Desktop> desktop);
  ~GtkPlatform() override;

  std::unique_ptr<NativeForm> createForm(const FormDesc &desc, FormEvents &events) override;
  void runLoop() override;
  void quitLoop() override;

  void showNotice(std::string_view title, std::string_view text, NativeForm *owner) override;
  void showErrorReport(std::string_view title, std::string_view text, NativeForm *owner) override;

  bool startTimer(TimerSink &sink, std::uint32_t intervalMs) override;
  void stopTimer(TimerSink &sink) override;
  std::unique_ptr<Worker> startWorker(std::function<void(WorkerContext &)> body) override;
  std::int64_t nowNs() override;
  bool post(std::function<void()> work) override;

  DesktopReach reach() override;
  bool cursorPos(Point &pos) override;
  void watchPointer(bool on) override;
  PointerLoss pointerLoss() override;

  std::uint16_t addAtom(std::string_view name) override;
  void deleteAtom(std::uint16_t atom) override;

  bool openUrl(NativeForm *owner, std::string_view url) override;
  // Needs no desktop: the command line uses a platform made without one.
  int sendCommand(const FormDesc &desc, std::string_view command) override;

  linuxos::Desktop &desktop() { return *desktop_; }

private:
  void runBox(std::string_view title, std::string_view text, NativeForm *owner, bool error);
  static gboolean runPosted(gpointer self);
  static gboolean onEndSignal(gpointer self);

  // Where an ending signal goes: the first window made, while it lives.
  FormEvents *mainEvents_ = nullptr;
  std::vector<guint> signalSources_;

  std::unique_ptr<linuxos::Desktop> desktop_;
  x11::AtomTable atoms_;
  GMainLoop *loop_ = nullptr;
  bool quitPending_ = false;
  std::vector<GtkWidget *> boxes_; // open modal boxes, innermost last
  // A stopped source is gone from the main loop at once, so no tick of it
  // can arrive late: the sink itself is the key.
  std::map<TimerSink *, guint> timers_;
  // Work posted by other threads, announced by an idle source of the main
  // loop whose data is this platform.
  PostedWork posted_;
};

} // namespace kit::gtk
