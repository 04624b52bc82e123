#pragma once
// A platform with no system behind it, for unit tests: a fake clock whose
// timers fire as it advances, a fake pointer, and a log of every call that
// reaches the system (injected input, boxes, hot keys, atoms, links).
//
// Worker threads are real threads, but they live on the fake clock: each
// runs only while the test's thread (the UI thread) waits for it to block
// again in a wait or a pause, so what they do is as ordered and repeatable
// as the rest.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kit/platform.h"
#include "kit/posted_work.h"
#include "kit/tick_schedule.h"

namespace kit::fake {

class FakeForm;
class FakeWorker;

class FakePlatform final : public Platform {
public:
  // Everything that reached the "system", in order, e.g. "move 10,20",
  // "down", "up", "sleep 100", "notice Pelorin|text", "error Pelorin|text",
  // "atom+ 11", "register 49163 0 13", "unregister 49163", "atom- 49163",
  // "open url".
  std::vector<std::string> log;
  std::vector<std::string> take(); // returns the log and clears it

  // Fake clock, in milliseconds.
  std::int64_t now() const { return now_; }
  // Advances the clock, delivering due ticks and waking workers in time
  // order, and running what the workers posted to the UI thread. Ticks
  // follow a fixed schedule; those missed while a tick ran are dropped.
  void advance(std::int64_t ms);
  // Delivers the announcements of what workers posted to the UI thread, as
  // the message loop does, until none is left.
  void runPosted();
  // True: advance() leaves posted work waiting (a UI thread busy elsewhere)
  // until runPosted() is called.
  bool holdPosted = false;

  // Faults to inject.
  int timersLeft = 1000; // startTimer fails once none is left
  int formsLeft = 1000;  // createForm fails once none is left
  // The next announcements of posted work that the system refuses (a full
  // message queue).
  std::atomic<int> announcementsRefused{0};
  bool pointerReadable = true;
  bool urlOpens = true;                  // false: the system has no browser to open an address
  std::set<std::string> failingAtoms;    // names whose atom cannot be made
  std::set<std::uint32_t> heldElsewhere; // keys another program holds (vk | mods << 16)
  bool commandChannel = true;            // false: no session bus to send commands on
  bool windowsTakeCommands = true;       // false: a window's command channel cannot be opened
  // A desktop that answers for keys later: registerHotKey asks, and the
  // test settles each (FakeForm::settleHotKey).
  bool keysAnswerLater = false;

  Point pointer;
  // Every monitor together; injected moves stay inside it.
  Rect screen{-4096, -4096, 4096, 4096};
  // Each monitor, when they leave gaps in `screen` (empty: `screen` is
  // one); a move to a point on none of them does not land, as on desktops
  // that place the pointer per monitor.
  std::vector<Rect> monitors;
  // False: the system takes injected clicks but they never land.
  bool clicksLand = true;
  // What the desktop lets the program reach; as the program last told
  // whether it follows the pointer.
  DesktopReach desktopReach;
  bool watchingPointer = false;
  // Whether, and why, the followed pointer went out of sight.
  PointerLoss pointerLost = PointerLoss::NotLost;
  // A desktop that asks the user before input is injected: each request
  // without a live session asks once and gets `consentAnswer`.
  bool consentNeeded = false;
  InputAccess consentAnswer = InputAccess::Granted;
  std::string consentFailure; // failure() after a Failed answer
  InputFailure consentFailureKind = InputFailure::Unknown;
  int consentRequests = 0;
  // The input session's state; ended, nothing injected lands.
  InputAccess inputAccess = InputAccess::Granted;
  bool inputSession = false; // a consent was granted and its session lives
  void endInputSession() {
    inputAccess = InputAccess::Ended;
    inputSession = false;
  }
  // Runs while a modal box is open (the box's own message loop).
  std::function<void(const std::string &box)> whileModal;
  int openBoxes = 0;
  int maxOpenBoxes = 0;

  FakeForm *lastForm = nullptr;

  // Platform
  std::unique_ptr<NativeForm> createForm(const FormDesc &desc, FormEvents &events) override;
  void runLoop() override;
  void quitLoop() override;
  void showNotice(std::string_view title, std::string_view text, NativeForm *owner) override;
  void showErrorReport(std::string_view title, std::string_view text, NativeForm *owner) override;
  bool startTimer(TimerSink &sink, std::uint32_t intervalMs) override;
  void stopTimer(TimerSink &sink) override;
  std::unique_ptr<Worker> startWorker(std::function<void(WorkerContext &)> body) override;
  std::int64_t nowNs() override { return now_ * 1'000'000; }
  bool post(std::function<void()> work) override;
  DesktopReach reach() override { return desktopReach; }
  bool cursorPos(Point &pos) override;
  void watchPointer(bool on) override { watchingPointer = on; }
  PointerLoss pointerLoss() override { return pointerLost; }
  std::uint16_t addAtom(std::string_view name) override;
  void deleteAtom(std::uint16_t atom) override;
  bool openUrl(NativeForm *owner, std::string_view url) override;
  // Every live window of this platform is a running copy: those of the
  // description's channel that know the command get it.
  int sendCommand(const FormDesc &desc, std::string_view command) override;

  // What is still held: hot-key registrations and atoms with references.
  std::size_t hotKeyRegistrations() const { return hotKeyOwners_.size(); }
  std::size_t liveAtoms() const { return atomRefs_.size(); }

  // Timers currently running (UI timers), and worker threads alive.
  std::size_t runningTimers() const { return timers_.size(); }
  std::size_t workers();

private:
  friend class FakeForm;
  friend class FakeWorker;
  struct Running {
    TickSchedule schedule;
    std::uint64_t order;
  };
  void showBox(const std::string &entry);
  // Waits until no worker runs (lock held on mutex_).
  void settle(std::unique_lock<std::mutex> &lock);

  std::atomic<std::int64_t> now_{0};
  // Workers and their states, guarded by mutex_; changed_ tells of a change.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FakeWorker *> workers_;
  // Posted work, as the real platforms keep it; an announcement is a
  // message waiting for the loop.
  std::atomic<bool> announcement_{false};
  PostedWork posted_{[this] {
    if (announcementsRefused > 0) {
      --announcementsRefused;
      return false;
    }
    announcement_ = true;
    return true;
  }};
  std::uint64_t order_ = 0;
  std::map<TimerSink *, Running> timers_;
  std::map<std::string, std::uint16_t> atoms_;
  std::map<std::uint16_t, int> atomRefs_;
  std::uint16_t nextAtom_ = 0xC000;
  bool quit_ = false;
  std::map<std::uint32_t, std::uint32_t> hotKeyOwners_; // key -> id registered by the fake window
  std::map<std::uint32_t, std::uint32_t> hotKeysAsked_; // key -> id asked for, not answered yet
  std::vector<FakeForm *> forms_;                       // live windows, oldest first
};

// A worker thread on the fake clock; it is also its own context and input.
class FakeWorker final : public Worker, public WorkerContext, public Injector {
public:
  explicit FakeWorker(FakePlatform &platform);
  ~FakeWorker() override;
  // Runs `body` on the thread until it first blocks.
  void start(std::function<void(WorkerContext &)> body);

  void wake() override;
  std::int64_t nowNs() override;
  void waitUntil(std::int64_t deadlineNs) override;
  Injector &input() override { return *this; }
  InputAccess request() override;
  InputAccess access() override { return platform_.inputAccess; }
  std::string failure() override { return platform_.consentFailure; }
  InputFailure failureKind() override { return platform_.consentFailureKind; }
  Rect screen() override;
  std::vector<Rect> monitors() override;
  bool moveTo(Point pos) override;
  bool click(MouseButton button) override;
  bool press(MouseButton button) override;
  bool release(MouseButton button) override;
  void sleep(std::uint32_t ms) override;

private:
  friend class FakePlatform;
  enum class State { Running, Blocked, Done };
  bool injects() const;
  void block(std::int64_t deadlineMs, bool wakeable);

  FakePlatform &platform_;
  std::thread thread_;
  State state_ = State::Running;
  std::int64_t deadlineMs_ = 0;
  bool wakeable_ = true;
  bool woken_ = false;
};

class FakeForm final : public NativeForm {
public:
  FakeForm(FakePlatform &platform, const FormDesc &desc, FormEvents &events);
  ~FakeForm() override;

  std::string text(int control) const override;
  void setText(int control, std::string_view text) override;
  bool checked(int control) const override;
  void setChecked(int control, bool checked) override;
  void show() override;
  void hide() override;
  std::uintptr_t handle() const override { return 0x1234; }
  bool registerHotKey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t key) override;
  void unregisterHotKey(std::uint32_t id) override;
  bool takesCommands() const override { return takesCommands_; }

  // User actions, as the system would deliver them.
  void type(std::string_view name, std::string_view text);   // replaces the field's text
  void click(std::string_view name);                         // a button or a choice
  void pressKey(std::uint32_t modifiers, std::uint32_t key); // a system-wide key press
  void pressClose();                                         // the caption's close box
  // The desktop answers for a key asked for (keysAnswerLater); false when
  // it is not asked for (given back meanwhile, or never asked).
  bool settleHotKey(std::uint32_t modifiers, std::uint32_t key, HotKeyOutcome outcome);
  // A command from another process, as the system delivers it; false when
  // the window does not know it.
  bool receiveCommand(std::string_view name);

  bool visible() const { return visible_; }
  int setTextCount = 0;                                        // how often a text was written
  mutable int textReadCount = 0;                               // how often a text was read
  std::map<std::uint32_t, std::vector<std::uint32_t>> hotKeys; // key -> ids registered

private:
  friend class FakePlatform;
  int index(std::string_view name) const;
  FakePlatform &platform_;
  const FormDesc &desc_;
  FormEvents &events_;
  std::vector<std::string> texts_;
  std::vector<bool> checked_;
  bool visible_ = false;
  bool takesCommands_ = true;
};

} // namespace kit::fake
