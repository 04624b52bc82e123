#pragma once
// The one interface between the portable class library and a platform.
// A backend (win32, gtk, fake) implements it and only translates calls.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/form_desc.h"

namespace kit {

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Hot-key modifiers and key codes, with the values Windows uses; other
// backends map them to their own.
enum HotKeyModifier : std::uint32_t {
  kModNone = 0,
  kModAlt = 1,
  kModControl = 2,
  kModShift = 4,
  kModWin = 8,
  kModNoRepeat = 0x4000,
};
enum KeyCode : std::uint32_t { kKeyReturn = 0x0D, kKeyA = 0x41 };

// How a system-wide key asked of a desktop that answers later turned out.
enum class HotKeyOutcome {
  Taken,       // the key is the program's
  Refused,     // the desktop refused it: another program holds it
  Declined,    // the desktop asked the user, who did not give it (or its rules would not)
  Failed,      // the desktop failed or did not answer in time; no one refused the key
  Unavailable, // the desktop has no system-wide keys after all
};

// A rectangle of screen pixels; right and bottom are outside it.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// The nearest point of `area` (which must not be empty).
Point ClampToRect(Point pos, const Rect &area);

// What a native window reports to its portable form.
class FormEvents {
public:
  virtual void controlClicked(int control) = 0;
  // A field's text or a choice's check changed, by the user or the program
  // (each backend tells both, as the system does or in its stead).
  virtual void controlChanged(int control) = 0;
  virtual void hotKey(std::uint32_t id) = 0;
  // A desktop that answers later tells how a key registered as asked for
  // turned out (never once the key was unregistered).
  virtual void hotKeySettled(std::uint32_t id, HotKeyOutcome outcome) {
    (void)id;
    (void)outcome;
  }
  // Another process sent one of the window's commands (the index into
  // FormDesc::commands); delivered on the UI thread like a hot key,
  // modal loops included.
  virtual void commandReceived(int command) = 0;
  virtual void closeRequested() = 0;

protected:
  ~FormEvents() = default;
};

// A tick source behind a UI timer.
class TimerSink {
public:
  virtual void tick() = 0;

protected:
  ~TimerSink() = default;
};

// The mouse buttons a program can press.
enum class MouseButton { Left, Right, Middle };

// Whether the desktop lets this program inject input.
enum class InputAccess {
  Granted,
  Refused, // the user refused or dismissed the desktop's consent
  Ended,   // the desktop ended the input session (its service went away)
  Failed,  // the desktop could not be asked (its service failed); Injector::failure() says why
};

// What a Failed request was, as far as the desktop's answer tells.
enum class InputFailure {
  Unknown,         // Injector::failure() has the desktop's words
  NoScreenSharing, // the desktop lets programs click only with its screen sharing, which it lacks (KDE Plasma
                   // where KWin offers its portal no screen cast)
  ConsentTimedOut, // the desktop itself gave up on its consent dialog, left unanswered
};

// Injected pointer input, used only on the worker thread that owns it.
class Injector {
public:
  virtual ~Injector() = default;
  // Called before the first click of each start of clicking: asks the
  // user's consent where the desktop wants it (this thread waits for the
  // answer) and keeps what was granted for the program's life. Desktops
  // without consent grant at once.
  virtual InputAccess request() { return InputAccess::Granted; }
  // The access now, without asking: a granted session can end.
  virtual InputAccess access() { return InputAccess::Granted; }
  // Why the last request() gave Failed, in the desktop's own words, and
  // what that was where the desktop's answer tells.
  virtual std::string failure() { return {}; }
  virtual InputFailure failureKind() { return InputFailure::Unknown; }
  // Any thread: a request() or a call to the desktop under way returns at
  // once (as refused, or not landed), so that stopping or closing never
  // waits for a dialog or the desktop. It holds until rearm(): one that
  // comes just before a request() ends it before anything is asked.
  virtual void interrupt() {}
  // The worker thread, where a new start of its work begins (a wait took
  // the wakes sent so far): the interrupts before it are over.
  virtual void rearm() {}
  // The area the pointer can reach: every monitor together.
  virtual Rect screen() = 0;
  // Each monitor's area on the desktop, where they differ in size or leave
  // gaps in screen()'s box; by default screen() as one monitor.
  virtual std::vector<Rect> monitors() { return {screen()}; }
  // Puts the pointer on the exact pixel; false when the system refused.
  virtual bool moveTo(Point pos) = 0;
  // One click of `button` (press, then release at once, in one write where
  // the system allows) at the pointer; false when it cannot land: the
  // system refused it, or the window under the pointer runs with higher
  // rights and would silently drop it.
  virtual bool click(MouseButton button) = 0;
  // The button goes down, or up, at the pointer: a click held for a time.
  // The caller releases every button it pressed, whatever press() returned,
  // so that no button stays down. False as for click().
  virtual bool press(MouseButton button) = 0;
  virtual bool release(MouseButton button) = 0;
  // Pauses this thread.
  virtual void sleep(std::uint32_t ms) = 0;
};

// What the body of a worker thread sees of it.
class WorkerContext {
public:
  static constexpr std::int64_t kForever = std::numeric_limits<std::int64_t>::max();
  // The monotonic clock, in nanoseconds.
  virtual std::int64_t nowNs() = 0;
  // Returns at the deadline (monotonic nanoseconds) or earlier once woken;
  // with kForever, only once woken. A wake that came before the wait ends
  // the next wait at once.
  virtual void waitUntil(std::int64_t deadlineNs) = 0;
  virtual Injector &input() = 0;

protected:
  ~WorkerContext() = default;
};

// A thread of its own for time-critical work (the clicks), which never
// waits for the UI thread.
class Worker {
public:
  // Joins the thread: its body must have been told to return.
  virtual ~Worker() = default;
  // Ends the body's current or next wait; any thread may call it.
  virtual void wake() = 0;
};

// What the desktop lets a program see and do beyond its own windows.
struct DesktopReach {
  bool pointerVisible = true; // cursorPos follows the pointer
  // cursorPos reads the pointer at any time, without following it first
  // (watchPointer): desktops that show the pointer only through a session
  // or an overlay of their own do not.
  bool pointerAtOnce = true;
  bool globalKeys = true; // registerHotKey can take system-wide keys
  // Without system-wide keys: the commands the user has bound to keys in
  // the desktop's own settings, where they can be read (false otherwise).
  bool fixBound = false;  // `pelorin --fix`
  bool stopBound = false; // `pelorin --stop`
};

// Why the pointer the program follows went out of its sight.
enum class PointerLoss {
  NotLost, // seen (or being set up), or not followed
  Refused, // the user refused to let the program see it
  Stopped, // the user stopped letting the program see it
  Failed,  // the desktop's way of showing it ended on its own; set up again meanwhile
  Hidden,  // the desktop shows no program the pointer (found only after start-up)
};

// A native window built from a FormDesc; controls are addressed by index.
class NativeForm {
public:
  virtual ~NativeForm() = default;
  virtual std::string text(int control) const = 0;
  virtual void setText(int control, std::string_view text) = 0;
  virtual bool checked(int control) const = 0;
  virtual void setChecked(int control, bool checked) = 0;
  // First show: centred on the desktop, honouring the start-up show command.
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual std::uintptr_t handle() const = 0;
  // True when the key is taken, or asked of a desktop that answers later
  // (FormEvents::hotKeySettled then tells the outcome); false when refused.
  virtual bool registerHotKey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t key) = 0;
  virtual void unregisterHotKey(std::uint32_t id) = 0;
  // Whether other processes can reach the window with its description's
  // commands: false where its command channel could not be opened (no
  // session bus, its name refused) or it has none.
  virtual bool takesCommands() const = 0;
};

class Platform {
public:
  virtual ~Platform() = default;

  // Windows and the message loop.
  virtual std::unique_ptr<NativeForm> createForm(const FormDesc &desc, FormEvents &events) = 0;
  virtual void runLoop() = 0; // returns after quitLoop
  virtual void quitLoop() = 0;

  // Modal boxes; they keep ticks and hot keys flowing while open.
  virtual void showNotice(std::string_view title, std::string_view text, NativeForm *owner) = 0;
  virtual void showErrorReport(std::string_view title, std::string_view text, NativeForm *owner) = 0;

  // The platform's own UI timers, ticking on the UI thread without ever
  // crowding out painting or input: false when the system has no timer left.
  virtual bool startTimer(TimerSink &sink, std::uint32_t intervalMs) = 0;
  virtual void stopTimer(TimerSink &sink) = 0;

  // Starts a worker thread that runs `body` until it returns; nullptr when
  // the system gives no thread, waitable timer or input connection.
  virtual std::unique_ptr<Worker> startWorker(std::function<void(WorkerContext &)> body) = 0;
  // The workers' monotonic clock, in nanoseconds.
  virtual std::int64_t nowNs() = 0;
  // Runs `work` on the UI thread soon, modal loops included; any thread may
  // call it. False when the system refused to announce it for now (a full
  // queue): it waits, and the next post, or post(nullptr), announces it
  // again.
  virtual bool post(std::function<void()> work) = 0;

  // What this desktop lets the program reach.
  virtual DesktopReach reach() = 0;
  // The pointer's position, read on the UI thread.
  virtual bool cursorPos(Point &pos) = 0;
  // The program follows the pointer from now on, or no longer (a desktop
  // that needs something on screen to see the pointer shows it meanwhile).
  virtual void watchPointer(bool on) = 0;
  // While followed: whether the pointer went out of sight, and why. Only
  // desktops that show the pointer through a session of their own lose it.
  virtual PointerLoss pointerLoss() { return PointerLoss::NotLost; }

  // System-wide identifiers for hot keys: 0 when none could be made.
  virtual std::uint16_t addAtom(std::string_view name) = 0;
  virtual void deleteAtom(std::uint16_t atom) = 0;

  // Opens a web address in the default browser; nothing waits for it.
  // False when the system refused (no browser, or it would not start).
  virtual bool openUrl(NativeForm *owner, std::string_view url) = 0;

  // Sends the named command of `desc` to every window of that description
  // running in this user's session (other processes included), each
  // handling it before this returns (or not at all, when it does not answer
  // within seconds). Needs no window of its own and no loop. Returns how
  // many answered, or kNoCommandChannel when the system offers no way to
  // reach them (no session bus).
  static constexpr int kNoCommandChannel = -1;
  virtual int sendCommand(const FormDesc &desc, std::string_view command) = 0;
};

} // namespace kit
