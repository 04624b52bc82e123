// Build tool: writes the program icon as PNG at a given size, for the
// desktop's icon theme. Usage: icon_png ICO SIZE OUT.PNG
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s ICO SIZE OUT.PNG\n", argv[0]);
    return 2;
  }
  GError *error = nullptr;
  GdkPixbuf *icon = gdk_pixbuf_new_from_file(argv[1], &error);
  if (!icon) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error->message);
    return 1;
  }
  const int size = std::atoi(argv[2]);
  // Whole multiples keep the pixel art crisp.
  GdkPixbuf *scaled = gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_NEAREST);
  if (!gdk_pixbuf_save(scaled, argv[3], "png", &error, nullptr)) {
    std::fprintf(stderr, "%s: %s\n", argv[3], error->message);
    return 1;
  }
  g_object_unref(scaled);
  g_object_unref(icon);
  return 0;
}
