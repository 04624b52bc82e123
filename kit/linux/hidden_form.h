#pragma once
// A window that is never shown and has no controls: what a description's
// commands and hot keys need, with no toolkit (`pelorin click`'s window).
// Its commands come over the session bus, its keys from the desktop.

#include <functional>
#include <memory>

#include "kit/linux/bus_commands.h"
#include "kit/linux/desktop.h"
#include "kit/platform.h"

namespace kit::linuxos {

class HiddenForm final : public NativeForm {
public:
  HiddenForm(const FormDesc &desc, FormEvents &events, Desktop &desktop);
  ~HiddenForm() override;

  // Runs once as the window goes.
  void onGone(std::function<void()> gone) { gone_ = std::move(gone); }

  std::string text(int) const override { return {}; }
  void setText(int, std::string_view) override {}
  bool checked(int) const override { return false; }
  void setChecked(int, bool) override {}
  void show() override {}
  void hide() override {}
  std::uintptr_t handle() const override { return 0; }
  bool registerHotKey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t key) override;
  void unregisterHotKey(std::uint32_t id) override;
  bool takesCommands() const override { return commands_ != nullptr; }

private:
  FormEvents &events_;
  Desktop &desktop_;
  std::unique_ptr<CommandListener> commands_; // null: the window takes no commands
  std::function<void()> gone_;
};

} // namespace kit::linuxos
