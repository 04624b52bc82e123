/*
 * Ties the command listener and the key grabs to the window's life, and passes key presses and
 * their outcomes to its events.
 */
#include "kit/linux/hidden_form.h"

namespace kit::linuxos {

HiddenForm::HiddenForm(const FormDesc &desc, FormEvents &events, Desktop &desktop)
    : events_(events), desktop_(desktop), commands_(CommandListener::listen(desc, events)) {}

HiddenForm::~HiddenForm() {
  commands_.reset(); // no command reaches a window on its way out
  // The key callbacks capture this window, so its keys are given back before it is gone.
  desktop_.ungrabAll(this);
  if (gone_) gone_();
}

bool HiddenForm::registerHotKey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t key) {
  return desktop_.grabHotKeyLater(
      this, id, modifiers, key, [this, id] { events_.hotKey(id); },
      [this, id](HotKeyOutcome outcome) { events_.hotKeySettled(id, outcome); });
}

void HiddenForm::unregisterHotKey(std::uint32_t id) { desktop_.ungrabHotKey(this, id); }

} // namespace kit::linuxos
