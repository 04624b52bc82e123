/*
 * Asks sway for its loaded configuration with one request and one reply over a Unix stream socket.
 * SwayConfig() fixes a single deadline, connects, sends a bare header, reads the reply's header,
 * then reads as many payload bytes as that header announces. The helpers share that deadline and
 * report failure as false, which SwayConfig() turns into an empty result. The Socket object closes
 * the descriptor on whichever return follows.
 */
#include "kit/wayland/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kit/linux/bound_commands.h"

namespace kit::wayland {

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::uint32_t kGetConfig = 9;
// 6 bytes of magic plus two 4-byte fields, length and type: 14 bytes.
constexpr std::size_t kHeader = sizeof(kMagic) + 8;
// 16 MiB, checked against the announced size before the answer's buffer is allocated.
constexpr std::uint32_t kLargestAnswer = 16u << 20;

// Owns the descriptor; copying is deleted because two owners would close it twice.
class Socket {
public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;
  int fd() const { return fd_; }

private:
  int fd_;
};

using Clock = std::chrono::steady_clock;

// Waits for `events` until `deadline`.
bool ready(int fd, short events, Clock::time_point deadline) {
  while (true) {
    // Cut to whole milliseconds, so 0.9 ms left gives 0 and counts as expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(left));
    // Waking for POLLHUP or POLLERR alone, without the requested event, counts as failure.
    if (n > 0) return (p.revents & events) != 0;
    if (n < 0 && errno != EINTR) return false;
  }
}

// A Unix socket's connect() waits while the listener's backlog is full (a
// sway that hangs accepts no one), and a non-blocking one only says "try
// again", with nothing to poll for: the send timeout, which bounds that
// wait, is set to the time left.
bool connectBy(int fd, const sockaddr_un &address, Clock::time_point deadline) {
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    // A zero SO_SNDTIMEO means no timeout at all, so an expired deadline has to return before the
    // option is set.
    if (left <= 0) return false;
    const timeval timeout{static_cast<time_t>(left / 1'000'000), static_cast<suseconds_t>(left % 1'000'000)};
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)) != 0) return false;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool sendAll(int fd, const char *data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (!ready(fd, POLLOUT, deadline)) return false;
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    // MSG_DONTWAIT keeps send() from blocking past the deadline; when the buffer is full, the loop
    // goes back to ready().
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool readAll(int fd, char *data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (!ready(fd, POLLIN, deadline)) return false;
    const ssize_t n = recv(fd, data, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // 0 means the peer closed early: a short answer fails rather than being returned in part.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

} // namespace

std::optional<std::string> SwayConfig() {
  // One second for everything, the connection included.
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  const char *path = std::getenv("SWAYSOCK");
  if (!path || !*path) return std::nullopt;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Leaves room for the NUL that strcpy writes: a 108-byte sun_path takes at most 107 characters.
  if (std::strlen(path) >= sizeof(address.sun_path)) return std::nullopt;
  std::strcpy(address.sun_path, path);
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return std::nullopt;
  if (!connectBy(socket.fd(), address, deadline)) return std::nullopt;

  // A message: the magic, the payload's length and the type, in the host's
  // byte order; this one has no payload.
  char request[kHeader];
  std::memcpy(request, kMagic, sizeof(kMagic));
  const std::uint32_t length = 0;
  std::memcpy(request + sizeof(kMagic), &length, 4);
  std::memcpy(request + sizeof(kMagic) + 4, &kGetConfig, 4);
  if (!sendAll(socket.fd(), request, sizeof(request), deadline)) return std::nullopt;

  char header[kHeader];
  if (!readAll(socket.fd(), header, sizeof(header), deadline)) return std::nullopt;
  std::uint32_t size = 0, type = 0;
  std::memcpy(&size, header + sizeof(kMagic), 4);
  std::memcpy(&type, header + sizeof(kMagic) + 4, 4);
  if (std::memcmp(header, kMagic, sizeof(kMagic)) != 0 || type != kGetConfig || size > kLargestAnswer) {
    return std::nullopt;
  }
  // For a size of 0, readAll() returns true at once and JsonStringMember() gets an empty answer.
  std::string answer(size, '\0');
  if (!readAll(socket.fd(), answer.data(), answer.size(), deadline)) return std::nullopt;
  return linuxos::JsonStringMember(answer, "config");
}

} // namespace kit::wayland
