/*
 * Keeps one short text in a file under the user's state folder, reads it back and removes it. Each
 * entry point works the path out afresh from the environment, so no state is held between calls. A
 * new text goes to a temporary file in the same folder, which is then renamed over the old one.
 * Failures are not reported: reading gives an empty string, and a failed replacement leaves the
 * old file.
 */
#include "kit/portal/restore_token.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kit::portal {

namespace {

std::string stateFolder() {
  const char *state = std::getenv("XDG_STATE_HOME");
  // A relative or empty value counts as unset, and HOME is tried next.
  if (state && state[0] == '/') return std::string(state) + "/pelorin";
  const char *home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/pelorin";
  return {};
}

std::string tokenPath() {
  const std::string folder = stateFolder();
  return folder.empty() ? folder : folder + "/remote-desktop.token";
}

// Makes `folder` and the folders above it that are missing, each 0700.
bool makeFolder(const std::string &folder) {
  // For /a/b this makes /a, then, with no slash left, the whole /a/b, and ends.
  for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) return true;
  }
}

} // namespace

std::string ReadRestoreToken() {
  const std::string path = tokenPath();
  if (path.empty()) return {};
  // A symbolic link in the file's place fails to open and reads as no token.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  std::string token;
  char chunk[512];
  ssize_t got = 0;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0 && token.size() < 4096) token.append(chunk, got);
  ::close(fd);
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  // Whatever else is there is not a token the portal gave.
  if (token.size() >= 4096 || !g_utf8_validate(token.c_str(), static_cast<gssize>(token.size()), nullptr)) return {};
  return token;
}

void ForgetRestoreToken() {
  const std::string path = tokenPath();
  if (!path.empty()) ::unlink(path.c_str());
}

void KeepRestoreToken(const std::string &token) {
  const std::string folder = stateFolder();
  if (folder.empty() || !makeFolder(folder)) return;
  std::string temp = folder + "/.remote-desktop.token.XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return;
  const std::string text = token + "\n";
  bool written = ::fchmod(fd, 0600) == 0;
  // A write may take only part of the text, so the rest is sent from `done`.
  for (std::size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  written = written && ::fsync(fd) == 0;
  // close() stands first so that the descriptor is released after a failed write too.
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temp.c_str(), tokenPath().c_str()) != 0) {
    ::unlink(temp.c_str());
    return;
  }
  // The new name itself survives a crash of the system.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

} // namespace kit::portal
