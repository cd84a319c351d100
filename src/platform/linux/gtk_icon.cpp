#include "platform/linux/gtk_icon.h"

#include <gio/gio.h>

#include "common/page_assets.h"

namespace obrin::linux_desktop {

GdkPixbuf* new_icon_pixbuf(const char* name) {
  auto asset = find_icon_asset(name);
  if (!asset) return nullptr;
  // The stream reads the asset in place: it lives as long as the program.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(asset->content.data(), static_cast<gssize>(asset->content.size()), nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  return pixbuf;
}

}  // namespace obrin::linux_desktop
