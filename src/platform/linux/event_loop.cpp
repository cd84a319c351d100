#include "platform/linux/event_loop.h"

#include <glib.h>

namespace obrin::linux_desktop {

void queue_to_event_loop(std::function<void()> work) {
  // An idle source attached to the context, not g_main_context_invoke: that one runs the work at
  // once on any thread that manages to acquire the context, which is every thread before the
  // loop starts and after it ends.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace obrin::linux_desktop
