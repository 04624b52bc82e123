#pragma once
// A window's commands on the D-Bus session bus (GDBus). Each running window
// owns the name <channel>.Copy<process id> and exports, at the channel as a
// path (/org/karvesta/Pelorin), the interface <channel>.Commands with one
// method per command, without arguments. A sender lists the names of the
// channel and calls the method on each.

#include <gio/gio.h>

#include <memory>
#include <string>
#include <string_view>

#include "kit/platform.h"

namespace kit::linuxos {

class CommandListener {
public:
  // Registers the object and takes the name; nullptr when the description
  // has no commands, there is no session bus, or the name is taken. The
  // window then only takes no commands.
  static std::unique_ptr<CommandListener> listen(const FormDesc &desc, FormEvents &events);
  ~CommandListener();
  CommandListener(const CommandListener &) = delete;
  CommandListener &operator=(const CommandListener &) = delete;

private:
  CommandListener(const FormDesc &desc, FormEvents &events) : desc_(desc), events_(events) {}
  static void onMethodCall(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *method,
                           GVariant *, GDBusMethodInvocation *invocation, gpointer self);

  const FormDesc &desc_;
  FormEvents &events_;
  GDBusConnection *bus_ = nullptr;
  GDBusNodeInfo *node_ = nullptr;
  guint object_ = 0;
  std::string name_;
};

// Platform::sendCommand for the session bus.
int SendCommand(const FormDesc &desc, std::string_view command);

} // namespace kit::linuxos
