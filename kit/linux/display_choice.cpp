#include "kit/linux/display_choice.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace kit::linuxos {
namespace {

enum class Found { Yes, No, Unsure };

// As libwayland's wl_display_connect(NULL) finds the compositor: a socket
// handed over (WAYLAND_SOCKET), else WAYLAND_DISPLAY (or "wayland-0"),
// absolute or in XDG_RUNTIME_DIR. Without a runtime folder libwayland finds
// none (it only complains of the folder, and GDK goes on to X11): an X
// session without one (ssh -X, a container) is X11.
Found waylandDisplay(const std::function<const char *(const char *)> &env) {
  if (env("WAYLAND_SOCKET")) return Found::Yes; // a socket handed over: not ours to touch
  const char *display = env("WAYLAND_DISPLAY");
  const std::string name = display ? display : "wayland-0";
  std::string path;
  if (!name.empty() && name[0] == '/') {
    path = name;
  } else {
    const char *runtime = env("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return Found::No;
    path = std::string(runtime) + "/" + name;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return Found::Unsure;
  path.copy(address.sun_path, path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Found::Unsure;
  const bool connected = connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return connected ? Found::Yes : Found::No;
}

} // namespace

DisplayChoice ChooseDisplay(const std::function<const char *(const char *)> &env) {
  const char *backends = env("GDK_BACKEND");
  // GDK tries the allowed backends in its list's order; "*" is all of
  // them in its own order (Wayland first).
  std::string_view list = backends ? backends : "wayland,x11";
  if (list.empty()) return DisplayChoice::Unsure;
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view backend = list.substr(0, comma);
    if (backend == "x11") return DisplayChoice::X11;
    if (backend == "wayland" || backend == "*") {
      switch (waylandDisplay(env)) {
      case Found::Yes: return DisplayChoice::Wayland;
      case Found::Unsure: return DisplayChoice::Unsure;
      case Found::No: break;
      }
      if (backend == "*") return DisplayChoice::X11;
    } else {
      return DisplayChoice::Unsure; // GDK skips or warns of it
    }
    if (comma == std::string_view::npos) return DisplayChoice::Unsure; // GDK opens nothing
    list.remove_prefix(comma + 1);
  }
}

} // namespace kit::linuxos
