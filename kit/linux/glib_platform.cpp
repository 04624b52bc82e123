#include "kit/linux/glib_platform.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "kit/linux/bus_commands.h"
#include "kit/linux/hidden_form.h"
#include "kit/linux/worker_thread.h"

namespace kit::linuxos {

GlibPlatform::GlibPlatform(std::unique_ptr<Desktop> desktop)
    : desktop_(std::move(desktop)),
      posted_([this] { return g_idle_add_full(G_PRIORITY_DEFAULT, runPosted, this, nullptr) != 0; }) {
  if (!desktop_) return;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // A signal ignored from the start stays ignored: `nohup pelorin &`
    // outlives its terminal, a background job of a shell ignores Ctrl+C.
    struct sigaction inherited {};
    if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    // GLib's handlers only note the signal; the loop acts on it.
    signalSources_.push_back(g_unix_signal_add(signal, onEndSignal, this));
  }
}

gboolean GlibPlatform::onEndSignal(gpointer data) {
  auto *self = static_cast<GlibPlatform *>(data);
  // As the close box: the application terminates, boxes close, the loop
  // ends, and the usual way out stops the click thread and closes the
  // desktop's sessions. Before any window, the loop ends at once.
  if (self->mainEvents_) {
    self->mainEvents_->closeRequested();
  } else {
    self->quitLoop();
  }
  return G_SOURCE_CONTINUE;
}

GlibPlatform::~GlibPlatform() {
  for (const guint id : signalSources_) g_source_remove(id);
  for (const auto &[sink, id] : timers_) g_source_remove(id);
  timers_.clear();
  posted_.clear();
  while (g_idle_remove_by_data(this)) {}
  if (loop_) g_main_loop_unref(loop_);
}

bool GlibPlatform::firstWindowMade(FormEvents &events) {
  if (mainEvents_) return false;
  mainEvents_ = &events;
  return true;
}

std::unique_ptr<NativeForm> GlibPlatform::createForm(const FormDesc &desc, FormEvents &events) {
  auto form = std::make_unique<HiddenForm>(desc, events, *desktop_);
  // Gone with its window: a signal after that only ends the loop.
  if (firstWindowMade(events)) form->onGone([this] { firstWindowGone(); });
  return form;
}

void GlibPlatform::runLoop() {
  if (quitPending_) { // asked to quit before the loop ran
    quitPending_ = false;
    return;
  }
  loop_ = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop_);
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  quitPending_ = false;
}

void GlibPlatform::quitLoop() {
  if (loop_)
    g_main_loop_quit(loop_);
  else
    quitPending_ = true;
}

void GlibPlatform::showNotice(std::string_view title, std::string_view text, NativeForm *) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(), static_cast<int>(text.size()),
               text.data());
}

void GlibPlatform::showErrorReport(std::string_view title, std::string_view text, NativeForm *owner) {
  showNotice(title, text, owner);
}

namespace {
gboolean onTimer(gpointer sink) {
  // The tick may stop (remove) this very source; GLib allows that.
  static_cast<TimerSink *>(sink)->tick();
  return G_SOURCE_CONTINUE;
}
} // namespace

bool GlibPlatform::startTimer(TimerSink &sink, std::uint32_t intervalMs) {
  stopTimer(sink);
  // A GLib timeout: ready once per period, so painting and input always
  // get their turn.
  const guint id = g_timeout_add_full(G_PRIORITY_DEFAULT, intervalMs, onTimer, &sink, nullptr);
  if (id == 0) return false;
  timers_[&sink] = id;
  return true;
}

void GlibPlatform::stopTimer(TimerSink &sink) {
  const auto it = timers_.find(&sink);
  if (it == timers_.end()) return;
  g_source_remove(it->second);
  timers_.erase(it);
}

std::unique_ptr<Worker> GlibPlatform::startWorker(std::function<void(WorkerContext &)> body) {
  return WorkerThread::start(desktop_->openInjector(), std::move(body));
}

std::int64_t GlibPlatform::nowNs() { return MonotonicNs(); }

bool GlibPlatform::post(std::function<void()> work) { return posted_.post(std::move(work)); }

gboolean GlibPlatform::runPosted(gpointer self) {
  static_cast<GlibPlatform *>(self)->posted_.runAll();
  return G_SOURCE_REMOVE;
}

DesktopReach GlibPlatform::reach() { return desktop_->reach(); }

bool GlibPlatform::cursorPos(Point &pos) { return desktop_->pointer(pos); }

void GlibPlatform::watchPointer(bool on) { desktop_->watchPointer(on); }

PointerLoss GlibPlatform::pointerLoss() { return desktop_->pointerLoss(); }

std::uint16_t GlibPlatform::addAtom(std::string_view name) { return atoms_.add(name); }

void GlibPlatform::deleteAtom(std::uint16_t atom) { atoms_.remove(atom); }

bool GlibPlatform::openUrl(NativeForm *, std::string_view) { return false; }

int GlibPlatform::sendCommand(const FormDesc &desc, std::string_view command) { return SendCommand(desc, command); }

} // namespace kit::linuxos
