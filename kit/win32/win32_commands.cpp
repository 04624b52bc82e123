#include "kit/win32/win32_commands.h"

#include <string>
#include <vector>

#include "kit/win32/utf16.h"

namespace kit::win32 {
namespace {
// A window that does not answer in this time counts as not reached.
constexpr UINT kAnswerMs = 5000;

struct Search {
  std::wstring className;
  std::vector<HWND> found;
};

BOOL CALLBACK collect(HWND hwnd, LPARAM data) {
  auto *search = reinterpret_cast<Search *>(data);
  wchar_t name[256];
  const int length = GetClassNameW(hwnd, name, static_cast<int>(std::size(name)));
  if (length > 0 && search->className == std::wstring_view(name, static_cast<std::size_t>(length))) {
    search->found.push_back(hwnd);
  }
  return TRUE;
}

bool usable(HANDLE handle) {
  return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}
} // namespace

UINT CommandMessage(const FormDesc &desc) {
  if (desc.commandChannel.empty() || desc.commands.empty()) return 0;
  return RegisterWindowMessageW(Widen(desc.commandChannel).c_str());
}

int SendCommand(const FormDesc &desc, std::string_view command) {
  const int index = desc.commandIndex(command);
  const UINT message = CommandMessage(desc);
  if (index < 0 || message == 0) return 0;
  // Top-level windows of this desktop, of every process of the session.
  Search search{Widen(desc.className), {}};
  EnumWindows(collect, reinterpret_cast<LPARAM>(&search));
  int reached = 0;
  for (HWND hwnd : search.found) {
    // The window handles it on its UI thread (in a modal box's loop too);
    // a hung or vanishing window is not waited for.
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(hwnd, message, static_cast<WPARAM>(index), 0, SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT,
                            kAnswerMs, &answer) != 0 &&
        static_cast<LRESULT>(answer) == kCommandTaken) {
      ++reached;
    }
  }
  return reached;
}

Written WriteToConsole(std::string_view text, bool error) {
  const DWORD which = error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
  std::string line(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  // Handed down by the parent (redirected): bytes as they are, UTF-8.
  HANDLE inherited = GetStdHandle(which);
  if (usable(inherited)) {
    DWORD mode = 0;
    if (!GetConsoleMode(inherited, &mode)) {
      DWORD written = 0;
      const bool ok = WriteFile(inherited, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
                      written == line.size();
      return ok ? Written::Done : Written::Failed;
    }
  }
  // A program of the windows subsystem has no console of its own: the one
  // of the process that started it (a command prompt), if any.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return Written::NoConsole;
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return Written::NoConsole;
  // The prompt already stands on the line: the text starts on a new one.
  const std::wstring wide = L"\r\n" + Widen(line);
  DWORD written = 0;
  const bool ok = WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != FALSE;
  CloseHandle(console);
  return ok ? Written::Done : Written::Failed;
}

ErrorStream::ErrorStream() {
  HANDLE inherited = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (usable(inherited) && !GetConsoleMode(inherited, &mode)) {
    handedDown_ = inherited; // a pipe or a file: lines only
    return;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return;
  console_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  // The prompt already stands on the line: the text starts on a new one.
  if (console()) {
    DWORD written = 0;
    WriteConsoleW(console_, L"\r\n", 2, &written, nullptr);
  }
}

ErrorStream::~ErrorStream() {
  if (console()) CloseHandle(console_);
}

void ErrorStream::rewrite(std::string_view text) {
  if (!console()) return;
  std::wstring wide = L"\r" + Widen(text);
  // Blanks over what the longer line before left.
  const std::size_t length = wide.size() - 1;
  if (length < shown_) wide.append(shown_ - length, L' ');
  shown_ = length;
  DWORD written = 0;
  WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

void ErrorStream::line(std::string_view text) {
  if (console()) {
    // Over the line being rewritten, which the next rewrite shows again.
    std::wstring wide = L"\r" + Widen(text);
    const std::size_t length = wide.size() - 1;
    if (length < shown_) wide.append(shown_ - length, L' ');
    shown_ = 0;
    wide += L"\r\n";
    DWORD written = 0;
    WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else if (handedDown_) {
    std::string bytes(text);
    bytes += '\n';
    DWORD written = 0;
    WriteFile(handedDown_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
}

} // namespace kit::win32
