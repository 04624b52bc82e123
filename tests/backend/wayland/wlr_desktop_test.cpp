// The wlroots desktop's overlays in a headless sway: they cover the outputs
// while the pointer is watched, and one closed by someone else (as
// gtk-layer-shell closes a surface whose output went away) is forgotten:
// nothing later touches it. Run under AddressSanitizer (sanitize preset) it
// shows any use of a freed window.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <thread>
#include <vector>

#include "kit/wayland/wlr_desktop.h"

namespace {

std::vector<GtkWidget *> shownToplevels() {
  std::vector<GtkWidget *> out;
  GList *all = gtk_window_list_toplevels();
  for (GList *l = all; l; l = l->next) {
    if (gtk_widget_get_mapped(GTK_WIDGET(l->data))) out.push_back(GTK_WIDGET(l->data));
  }
  g_list_free(all);
  return out;
}

// Runs the loop until `done` or 15 s have passed.
template <typename Done> bool spinUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(WlrDesktop, OverlaysClosedByOthersAreForgottenAndWatchingAgainCoversTheOutputs) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  auto desktop = kit::wayland::WlrDesktop::open();
  ASSERT_TRUE(desktop) << "no wlroots desktop on this display";
  ASSERT_TRUE(desktop->reach().pointerVisible) << "no layer-shell";
  const int outputs = gdk_display_get_n_monitors(gdk_display_get_default());

  desktop->watchPointer(true);
  ASSERT_TRUE(spinUntil([&] { return static_cast<int>(shownToplevels().size()) == outputs; }))
      << shownToplevels().size() << " overlays for " << outputs << " outputs";

  for (GtkWidget *overlay : shownToplevels()) gtk_widget_destroy(overlay);
  kit::Point pos;
  desktop->pointer(pos);
  desktop->watchPointer(false);
  desktop->watchPointer(true);
  ASSERT_TRUE(spinUntil([&] { return static_cast<int>(shownToplevels().size()) == outputs; }))
      << "watching again shows " << shownToplevels().size() << " overlays";

  // Closed while watched, then the desktop goes with the pointer watched.
  gtk_widget_destroy(shownToplevels().front());
  desktop->pointer(pos);
  desktop.reset();
  EXPECT_TRUE(spinUntil([] { return shownToplevels().empty(); })) << "overlays left behind";
}

} // namespace
