// A keyboard and a pointer for the KWin suites, through KWin's fake input
// (org_kde_kwin_fake_input, granted to every client by
// KWIN_WAYLAND_NO_PERMISSION_CHECKS): KWin takes its events as a device's,
// its global shortcuts first, then the window with the focus; the pointer
// goes to a point of the whole desktop, whatever monitor it is on. It
// needs no screen cast, so it works where the RemoteDesktop portal cannot.
//
//   pelorin_kwin_fake_input
//
// Reads one command a line from standard input and answers "ok" once KWin
// has taken it (a round trip), or "error: ..." when the line is not one:
//
//   move X Y          the pointer to (X, Y) of the desktop's logical pixels
//   key CODE 1|0      an evdev key code (linux/input-event-codes.h) pressed or released
//   button CODE 1|0   an evdev button code (BTN_LEFT = 272) pressed or released
//
// Ends at the end of its input, or when KWin goes.

#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "fake-input-client-protocol.h"

namespace {

struct Globals {
  org_kde_kwin_fake_input *input = nullptr;
};

void onGlobal(void *data, wl_registry *registry, std::uint32_t name, const char *interface, std::uint32_t version) {
  auto *globals = static_cast<Globals *>(data);
  // Absolute motion came with version 3, keys with 4.
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
    globals->input =
        static_cast<org_kde_kwin_fake_input *>(wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
  }
}

void onGlobalRemove(void *, wl_registry *, std::uint32_t) {}

const wl_registry_listener kRegistry = {&onGlobal, &onGlobalRemove};

} // namespace

int main() {
  wl_display *display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "pelorin_kwin_fake_input: no Wayland display\n");
    return 1;
  }
  Globals globals;
  wl_registry *registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &globals);
  if (wl_display_roundtrip(display) < 0 || !globals.input) {
    std::fprintf(stderr, "pelorin_kwin_fake_input: the compositor offers no fake input (version 4)\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(globals.input, "Pelorin tests", "types keys and moves the pointer");
  if (wl_display_roundtrip(display) < 0) return 1;
  std::puts("ready");
  std::fflush(stdout);

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    bool understood = false;
    if (verb == "move") {
      double x = 0, y = 0;
      understood = static_cast<bool>(words >> x >> y);
      if (understood)
        org_kde_kwin_fake_input_pointer_motion_absolute(globals.input, wl_fixed_from_double(x),
                                                        wl_fixed_from_double(y));
    } else if (verb == "key" || verb == "button") {
      std::uint32_t code = 0, state = 0;
      understood = static_cast<bool>(words >> code >> state) && state <= 1;
      if (understood && verb == "key") org_kde_kwin_fake_input_keyboard_key(globals.input, code, state);
      if (understood && verb == "button") org_kde_kwin_fake_input_button(globals.input, code, state);
    }
    if (!understood) {
      std::printf("error: not a command: %s\n", line.c_str());
    } else if (wl_display_roundtrip(display) < 0) {
      std::fprintf(stderr, "pelorin_kwin_fake_input: the compositor went away\n");
      return 1;
    } else {
      std::puts("ok");
    }
    std::fflush(stdout);
  }
  org_kde_kwin_fake_input_destroy(globals.input);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
}
