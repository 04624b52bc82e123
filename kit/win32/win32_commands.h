#pragma once
// A window's commands between processes: a message registered under the
// description's channel, sent to every top-level window of its class in
// this session; wParam is the command's index. A window that took it
// answers kCommandTaken, which no other window's default handling returns.
//
// Two messages: the open one, let through UIPI so that a process of lower
// rights reaches an elevated window, carries only the commands the
// description lets come from lower rights; every other command goes on a
// second message (the channel and kSameRightsSuffix), which the system
// keeps from a window of higher rights than the sender's.

#include <windows.h>

#include <string_view>

#include "kit/form_desc.h"

namespace kit::win32 {

inline constexpr LRESULT kCommandTaken = 0x504C4E;

inline constexpr std::string_view kSameRightsSuffix = ".SameRights";

struct CommandMessages {
  UINT open = 0;       // let through UIPI: the lower-rights commands only
  UINT sameRights = 0; // kept from windows of higher rights than the sender's
};

// The registered messages of the description's channel; 0 when it has no
// commands or the system could not register one.
CommandMessages RegisterCommandMessages(const FormDesc &desc);

// The message the command of that index is sent with; 0 when none.
UINT CommandMessageFor(const FormDesc &desc, int command);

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
