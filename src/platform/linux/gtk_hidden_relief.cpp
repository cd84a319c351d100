#include "platform/linux/gtk_hidden_relief.h"

#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include "platform/linux/engine_allocator_parking.h"
#include "platform/linux/gtk_spelling.h"

namespace obrin::linux_desktop {

HiddenRelief::HiddenRelief(GtkWindow* window, WebKitWebView* view)
    : window_(window), view_(view), spelling_(SpellingDictionaries::of(webkit_web_view_get_context(view))) {
  spelling_.watch(view_);
  g_signal_connect(window_, "unmap", G_CALLBACK(&HiddenRelief::on_unmap), this);
  g_signal_connect(window_, "map", G_CALLBACK(&HiddenRelief::on_map), this);
  // The window counts as it is now; one that starts hidden (at login) counts as hidden, but the
  // engine's allocator is parked at its release, not here: its release at once would compete with
  // the start of the page's load, and a window built to be shown is mapped a moment later.
  if (gtk_widget_get_mapped(GTK_WIDGET(window_)))
    on_map(window_, this);
  else
    start_release_timer();
}

HiddenRelief::~HiddenRelief() {
  stop_timer();
  let_go_of_allocator();
  if (shown_) spelling_.window_hidden();
  g_signal_handlers_disconnect_by_data(window_, this);
}

void HiddenRelief::on_unmap(GtkWindow*, HiddenRelief* self) {
  if (self->shown_) self->spelling_.window_hidden();
  self->shown_ = false;
  self->hold_allocator();
  self->start_release_timer();
}

void HiddenRelief::start_release_timer() {
  stop_timer();
  // Seconds are enough here, and let GLib wake us together with other work due at the same time.
  timer_ = g_timeout_add_seconds(HIDDEN_RELEASE_DELAY_S, &HiddenRelief::on_timer, this);
}

void HiddenRelief::on_map(GtkWindow*, HiddenRelief* self) {
  self->stop_timer();
  self->let_go_of_allocator();
  if (!self->shown_) self->spelling_.window_shown();
  self->shown_ = true;
}

int HiddenRelief::on_timer(void* data) {
  auto* self = static_cast<HiddenRelief*>(data);
  self->timer_ = 0;
  WebKitWebContext* context = webkit_web_view_get_context(self->view_);
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
  // Decoded images, scripts and style sheets the page no longer holds, and the back-forward
  // cache: all fetched or rebuilt again when needed. Stored data (cookies, local storage) stays.
  webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr, nullptr, nullptr);
  self->spelling_.release_if_unused();
  malloc_trim(0);
  // What the engine's allocator freed since the window was hidden (all of start-up, for a
  // window that started hidden) goes back too.
  if (self->holding_allocator_)
    AllocatorParking::engine().release_again();
  else
    self->hold_allocator();
  return G_SOURCE_REMOVE;
}

void HiddenRelief::hold_allocator() {
  if (holding_allocator_) return;
  AllocatorParking::engine().hold();
  holding_allocator_ = true;
}

void HiddenRelief::let_go_of_allocator() {
  if (!holding_allocator_) return;
  AllocatorParking::engine().let_go();
  holding_allocator_ = false;
}

void HiddenRelief::stop_timer() {
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
}

}  // namespace obrin::linux_desktop
