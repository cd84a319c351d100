// obrin-screenshot FILE.png: saves the whole screen of $DISPLAY as a PNG file.
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
    // Status 2 marks wrong usage; runtime failures return 1.
    return 2;
  }
  // Unlike gdk_init, this returns false instead of ending the process when no display opens.
  if (!gdk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!shot) return 1;
  GError* error = nullptr;
  // The last nullptr ends the variadic list of option keys and values, empty here.
  const bool saved = gdk_pixbuf_save(shot, argv[1], "png", &error, nullptr);
  if (!saved) std::fprintf(stderr, "%s\n", error ? error->message : "cannot save");
  if (error) g_error_free(error);
  // The pixbuf is the caller's own reference.
  g_object_unref(shot);
  return saved ? 0 : 1;
}
