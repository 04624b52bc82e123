// Which display GDK would open, told without GTK: the light `pelorin`
// clicks by itself only where this says X11.

#include "kit/linux/display_choice.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

using kit::linuxos::ChooseDisplay;
using kit::linuxos::DisplayChoice;

namespace {

// A Unix socket at `path`; listening, or left behind by a compositor gone.
int MakeSocket(const std::string &path, bool listening) {
  // With `listening`, the result is an open descriptor that the caller must close; without it the
  // result is 0 and just the socket file stays. A failure of any step gives -1, so the callers
  // check for a value above 0 or for exactly 0.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the copy stops one byte short of the array, so the path always
  // keeps its closing zero.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) return -1;
  if (listening && listen(fd, 4) != 0) return -1;
  if (!listening) {
    // Closing a bound Unix socket does not remove its file. The path still exists, but a
    // connection to it is refused.
    close(fd);
    return 0;
  }
  return fd;
}

struct Case {
  // Shown through SCOPED_TRACE, so a failure names the row it came from.
  const char *name;
  std::map<std::string, std::string> env; // "RUNTIME" stands for the test's runtime folder
  DisplayChoice choice;
};

TEST(DisplayChoice, FollowsGdkBackendThenTheWaylandSocket) {
  char folder[] = "/tmp/pelorin-display-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string runtime = folder;
  // The descriptor stays open until after the loop, because the rows that expect Wayland through
  // `wayland-1` need a live listener. Nothing accepts: the backlog is enough for a client to
  // connect.
  const int compositor = MakeSocket(runtime + "/wayland-1", true);
  ASSERT_GT(compositor, 0);
  ASSERT_EQ(MakeSocket(runtime + "/wayland-9", false), 0);

  // `wayland-9` exists as a file yet must give X11, so the presence of a socket file does not
  // count as a compositor. With GDK_BACKEND set, the order of its list decides: `x11,wayland`
  // gives X11 even with a socket handed over.
  const Case cases[] = {
      {"a compositor", {{"XDG_RUNTIME_DIR", "RUNTIME"}, {"WAYLAND_DISPLAY", "wayland-1"}}, DisplayChoice::Wayland},
      {"the default socket, absent", {{"XDG_RUNTIME_DIR", "RUNTIME"}}, DisplayChoice::X11},
      {"a compositor gone", {{"XDG_RUNTIME_DIR", "RUNTIME"}, {"WAYLAND_DISPLAY", "wayland-9"}}, DisplayChoice::X11},
      {"an absolute path", {{"WAYLAND_DISPLAY", runtime + "/wayland-1"}}, DisplayChoice::Wayland},
      {"a socket handed over", {{"WAYLAND_SOCKET", "5"}}, DisplayChoice::Wayland},
      {"no runtime folder", {{"WAYLAND_DISPLAY", "wayland-1"}}, DisplayChoice::X11},
      {"X11 forced",
       {{"GDK_BACKEND", "x11"}, {"XDG_RUNTIME_DIR", "RUNTIME"}, {"WAYLAND_DISPLAY", "wayland-1"}},
       DisplayChoice::X11},
      {"X11 first", {{"GDK_BACKEND", "x11,wayland"}, {"WAYLAND_SOCKET", "5"}}, DisplayChoice::X11},
      {"any, a compositor",
       {{"GDK_BACKEND", "*"}, {"XDG_RUNTIME_DIR", "RUNTIME"}, {"WAYLAND_DISPLAY", "wayland-1"}},
       DisplayChoice::Wayland},
      {"any, none", {{"GDK_BACKEND", "*"}, {"XDG_RUNTIME_DIR", "RUNTIME"}}, DisplayChoice::X11},
      {"Wayland only, none",
       {{"GDK_BACKEND", "wayland"}, {"XDG_RUNTIME_DIR", "RUNTIME"}, {"WAYLAND_DISPLAY", "wayland-9"}},
       DisplayChoice::Unsure},
      {"a backend not allowed", {{"GDK_BACKEND", "broadway"}}, DisplayChoice::Unsure},
      {"an empty list", {{"GDK_BACKEND", ""}}, DisplayChoice::Unsure},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> env = c.env;
    for (auto &[key, value] : env) {
      // The folder's name is known only at run time, so a value that is exactly RUNTIME is
      // replaced in a copy of the const row. A longer path is not touched, which is why the
      // absolute path row builds its own.
      if (value == "RUNTIME") value = runtime;
    }
    const auto read = [&env](const char *key) -> const char * {
      // A key missing from the row reads as null, like getenv, while an empty value reads as an
      // empty string. The pointer refers into `env`, which outlives the call.
      const auto it = env.find(key);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(ChooseDisplay(read), c.choice);
  }
  close(compositor);
  // rmdir removes only an empty folder, so both socket files go first.
  unlink((runtime + "/wayland-1").c_str());
  unlink((runtime + "/wayland-9").c_str());
  rmdir(folder);
}

} // namespace
