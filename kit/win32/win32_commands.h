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

// The standard error of a command that runs for a while (`click`): the
// stream handed down, or else the console of the process that started it.
class ErrorStream {
public:
  ErrorStream();
  ~ErrorStream();
  ErrorStream(const ErrorStream &) = delete;
  ErrorStream &operator=(const ErrorStream &) = delete;
  // Whether a user reads it on a console (not a pipe or a file).
  bool console() const { return console_ != INVALID_HANDLE_VALUE; }
  // Whether anything reads it at all.
  bool open() const { return console() || handedDown_ != nullptr; }
  // Rewrites the line in place (console only).
  void rewrite(std::string_view text);
  // A line of its own.
  void line(std::string_view text);

private:
  HANDLE console_ = INVALID_HANDLE_VALUE;
  HANDLE handedDown_ = nullptr;
  std::size_t shown_ = 0; // characters of the line being rewritten
};

} // namespace kit::win32
