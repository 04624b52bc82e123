#pragma once
// What every Linux edition's platform does with GLib alone: the main loop,
// UI timers, posted work, the ending signals, the click thread, the
// desktop's pointer and keys, hot-key ids and the command channel on the
// session bus. Its windows are hidden ones (HiddenForm: commands and keys,
// nothing shown), enough for `pelorin click`; GtkPlatform adds real
// windows, boxes and the browser.

#include <glib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kit/linux/atom_table.h"
#include "kit/linux/desktop.h"
#include "kit/platform.h"
#include "kit/posted_work.h"

namespace kit::linuxos {

class GlibPlatform : public Platform {
public:
  // Without a desktop, only the command line works. With one, SIGTERM,
  // SIGINT and SIGHUP (the session's logout, Ctrl+C, a closed terminal)
  // close the first window as its close box does, from the loop: the
  // program then ends as usual.
  explicit GlibPlatform(std::unique_ptr<Desktop> desktop);
  ~GlibPlatform() override;

  // A hidden window: its description's commands and its hot keys.
  std::unique_ptr<NativeForm> createForm(const FormDesc &desc, FormEvents &events) override;
  void runLoop() override;
  void quitLoop() override;

  // No toolkit, no box: the text goes to the standard error. The commands'
  // program hands whatever may show a box to the GTK one before it starts.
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

  // No browser without a toolkit: refused.
  bool openUrl(NativeForm *owner, std::string_view url) override;
  // Needs no desktop: the command line uses a platform made without one.
  int sendCommand(const FormDesc &desc, std::string_view command) override;

  Desktop &desktop() { return *desktop_; }
  bool hasDesktop() const { return desktop_ != nullptr; }

protected:
  // The first window made gets the ending signals until it is gone: true
  // when `events` is now that window's.
  bool firstWindowMade(FormEvents &events);
  void firstWindowGone() { mainEvents_ = nullptr; }

private:
  static gboolean runPosted(gpointer self);
  static gboolean onEndSignal(gpointer self);

  FormEvents *mainEvents_ = nullptr;
  std::vector<guint> signalSources_;

  std::unique_ptr<Desktop> desktop_;
  AtomTable atoms_;
  GMainLoop *loop_ = nullptr;
  bool quitPending_ = false;
  // A stopped source is gone from the main loop at once, so no tick of it
  // can arrive late: the sink itself is the key.
  std::map<TimerSink *, guint> timers_;
  // Work posted by other threads, announced by an idle source of the main
  // loop whose data is this platform.
  PostedWork posted_;
};

} // namespace kit::linuxos
