// Reading sway's configuration over its IPC socket (SWAYSOCK) from the UI
// thread: a sway that answers is read; one that takes no connection or
// never answers costs about the second the read allows, no more, and
// counts as nothing bound.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "kit/wayland/sway_ipc.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A listening socket at a fresh path, named by SWAYSOCK while it lives.
class FakeSway {
public:
  explicit FakeSway(int backlog) {
    char dir[] = "/tmp/pelorin-sway-ipc-XXXXXX";
    if (!mkdtemp(dir)) return;
    dir_ = dir;
    path_ = dir_ + "/sway.sock";
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = this->address();
    if (bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 ||
        listen(listener_, backlog) != 0) {
      closeListener();
      return;
    }
    setenv("SWAYSOCK", path_.c_str(), 1);
  }
  ~FakeSway() {
    unsetenv("SWAYSOCK");
    if (waiting_ >= 0) close(waiting_);
    closeListener();
    if (!path_.empty()) unlink(path_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  FakeSway(const FakeSway &) = delete;
  FakeSway &operator=(const FakeSway &) = delete;

  bool listening() const { return listener_ >= 0; }
  int listener() const { return listener_; }

  // A connection left waiting in the backlog: with a backlog of 0 the next
  // one has no room.
  bool fillBacklog() {
    waiting_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_un address = this->address();
    return connect(waiting_, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
  }

  // Wakes a reader still waiting to connect.
  void closeListener() {
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
  }

private:
  sockaddr_un address() const {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path_.c_str(), sizeof(a.sun_path) - 1);
    return a;
  }
  std::string dir_, path_;
  int listener_ = -1;
  int waiting_ = -1;
};

// sway's answer to GET_CONFIG (type 9): the magic, the length and the type
// in the host's byte order, then the JSON.
void answerOnce(int listener, const std::string &json) {
  const int fd = accept(listener, nullptr, nullptr);
  if (fd < 0) return;
  char request[14];
  std::size_t got = 0;
  while (got < sizeof(request)) {
    const ssize_t n = read(fd, request + got, sizeof(request) - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  std::string message = "i3-ipc";
  const std::uint32_t size = static_cast<std::uint32_t>(json.size()), type = 9;
  message.append(reinterpret_cast<const char *>(&size), 4);
  message.append(reinterpret_cast<const char *>(&type), 4);
  message += json;
  const ssize_t sent = write(fd, message.data(), message.size());
  (void)sent; // a reader that gave up fails its own check
  close(fd);
}

struct Read {
  std::optional<std::string> config;
  Clock::duration took;
};

// SwayConfig() on a thread of its own, so that a read that never returns
// fails the test instead of hanging it; closing the listener then ends it.
std::optional<Read> ReadWithin(Clock::duration bound, FakeSway &sway) {
  auto read = std::async(std::launch::async, [] {
    const auto start = Clock::now();
    auto config = kit::wayland::SwayConfig();
    return Read{std::move(config), Clock::now() - start};
  });
  if (read.wait_for(bound) == std::future_status::ready) return read.get();
  sway.closeListener();
  read.wait();
  return std::nullopt;
}

TEST(SwayIpc, AnAnsweringSwayIsRead) {
  FakeSway sway(4);
  ASSERT_TRUE(sway.listening());
  std::thread server(answerOnce, sway.listener(), R"({"config": "bindsym a exec pelorin --stop\n"})");
  const auto read = ReadWithin(10s, sway);
  server.join();
  ASSERT_TRUE(read.has_value()) << "the read did not return";
  ASSERT_TRUE(read->config.has_value());
  EXPECT_EQ(*read->config, "bindsym a exec pelorin --stop\n");
}

struct SilentCase {
  const char *name;
  bool backlogFull; // no room to connect; otherwise connected, never answered
};

TEST(SwayIpc, ASwayThatTakesNoConnectionOrNeverAnswersCostsAboutASecond) {
  const SilentCase cases[] = {
      {"accepts no one, its backlog full", true},
      {"takes the connection, never answers", false},
  };
  for (const SilentCase &c : cases) {
    SCOPED_TRACE(c.name);
    FakeSway sway(c.backlogFull ? 0 : 4);
    ASSERT_TRUE(sway.listening());
    if (c.backlogFull) {
      ASSERT_TRUE(sway.fillBacklog());
    }
    const auto read = ReadWithin(10s, sway);
    ASSERT_TRUE(read.has_value()) << "the read was still waiting after 10 s";
    EXPECT_FALSE(read->config.has_value()) << "a silent sway counts as nothing bound";
    // About the one second it allows: well under the bound, and not given up
    // at once.
    EXPECT_GE(read->took, 500ms);
    EXPECT_LE(read->took, 4s);
  }
}

} // namespace
