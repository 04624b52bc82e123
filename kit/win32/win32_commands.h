#pragma once
// A window's commands between processes: a message registered under the
// description's channel, sent to every top-level window of its class in
// this session; wParam is the command's index. A window that took it
// answers kCommandTaken, which no other window's default handling returns.

#include <windows.h>

#include <string_view>

#include "kit/form_desc.h"

namespace kit::win32 {

inline constexpr LRESULT kCommandTaken = 0x504C4E;

// The registered message of the description's channel; 0 when it has none
// or the system could not register it.
UINT CommandMessage(const FormDesc &desc);

// Platform::sendCommand for windows of this session.
int SendCommand(const FormDesc &desc, std::string_view command);

// Writes a command line's text where the user who started this program
// reads it: the standard output or error handed down (a pipe, a file), or
// else the console of the process that started it.
enum class Written {
  Done,
  NoConsole, // neither (started from the desktop)
  Failed,    // the stream handed down refused it (a closed pipe, a full disk)
};
Written WriteToConsole(std::string_view text, bool error);

} // namespace kit::win32
