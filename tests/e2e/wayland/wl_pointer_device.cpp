// Holds a virtual pointer on a wlroots compositor until stopped (SIGTERM,
// SIGINT) or the compositor goes. A headless compositor has no input
// devices: without a pointer its seat offers clients none, so no window
// would see the pointer that swaymsg moves.
//
//   pelorin_wl_pointer_device

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>

#include "kit/wayland/wlr_outputs.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

int main() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int sigfd = signalfd(-1, &signals, SFD_CLOEXEC);
  auto outputs = kit::wayland::WlrOutputs::open();
  if (!outputs || !outputs->pointerManager() || sigfd < 0) {
    std::fprintf(stderr, "pelorin_wl_pointer_device: no Wayland display with a virtual pointer\n");
    return 1;
  }
  zwlr_virtual_pointer_v1 *pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(outputs->pointerManager(), nullptr);
  if (!pointer || !outputs->roundtrip()) return 1;
  std::puts("ready");
  std::fflush(stdout);
  for (;;) {
    pollfd fds[2] = {{wl_display_get_fd(outputs->display()), POLLIN, 0}, {sigfd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) break;
    if (fds[0].revents & (POLLERR | POLLHUP)) break;
    if (!outputs->update()) break;
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  outputs->flush();
  return 0;
}
