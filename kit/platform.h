#pragma once
// The one interface between the portable class library and a platform.
// A backend (win32, gtk, fake) implements it and only translates calls.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kit/form_desc.h"

namespace kit {

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Hot-key modifiers and key codes, with the values Windows uses; other
// backends map them to their own.
enum HotKeyModifier : std::uint32_t { kModNone = 0, kModAlt = 1, kModControl = 2, kModShift = 4 };
enum KeyCode : std::uint32_t { kKeyReturn = 0x0D, kKeyA = 0x41 };

enum class MouseAction { LeftDown, LeftUp };

// What a native window reports to its portable form.
class FormEvents {
public:
  virtual void controlClicked(int control) = 0;
  virtual void hotKey(std::uint32_t id) = 0;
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
  virtual bool registerHotKey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t key) = 0;
  virtual void unregisterHotKey(std::uint32_t id) = 0;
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

  // Tick sources: false when the system has no timer left.
  virtual bool startTimer(TimerSink &sink, std::uint32_t intervalMs) = 0;
  virtual void stopTimer(TimerSink &sink) = 0;

  // Pointer and injected input.
  virtual bool cursorPos(Point &pos) = 0;
  virtual void setCursorPos(Point pos) = 0;
  virtual void mouse(MouseAction action) = 0;
  virtual void sleep(std::uint32_t ms) = 0;

  // System-wide identifiers for hot keys: 0 when none could be made.
  virtual std::uint16_t addAtom(std::string_view name) = 0;
  virtual void deleteAtom(std::uint16_t atom) = 0;

  // Opens a web address in the default browser; nothing waits for it.
  // False when the system refused (no browser, or it would not start).
  virtual bool openUrl(NativeForm *owner, std::string_view url) = 0;
};

} // namespace kit
