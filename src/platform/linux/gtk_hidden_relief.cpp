#include "platform/linux/gtk_hidden_relief.h"

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include "platform/linux/gtk_spelling.h"

namespace obrin::linux_desktop {

namespace {

// The web engine's allocator, as far as this process can reach it: release its free memory now,
// park its returning thread, let it go again. All null where the engine has no such allocator.
struct EngineAllocator {
  using Step = void (*)();
  Step release_now = nullptr;
  Step park = nullptr;
  Step unpark = nullptr;
  bool usable() const { return release_now && park && unpark; }
};

const EngineAllocator& engine_allocator() {
  static const EngineAllocator found = [] {
    EngineAllocator allocator;
    allocator.release_now = reinterpret_cast<EngineAllocator::Step>(dlsym(RTLD_DEFAULT, "pas_scavenger_run_synchronously_now"));
    allocator.park = reinterpret_cast<EngineAllocator::Step>(dlsym(RTLD_DEFAULT, "pas_scavenger_suspend"));
    allocator.unpark = reinterpret_cast<EngineAllocator::Step>(dlsym(RTLD_DEFAULT, "pas_scavenger_resume"));
    return allocator;
  }();
  return found;
}

}  // namespace

HiddenRelief::HiddenRelief(GtkWindow* window, WebKitWebView* view)
    : window_(window), view_(view), spelling_(SpellingDictionaries::of(webkit_web_view_get_context(view))) {
  spelling_.watch(view_);
  g_signal_connect(window_, "unmap", G_CALLBACK(&HiddenRelief::on_unmap), this);
  g_signal_connect(window_, "map", G_CALLBACK(&HiddenRelief::on_map), this);
  // The window counts as it is now; one that starts hidden (at login) counts as hidden, but the
  // engine's allocator is parked at its release, not here: parking waits for the allocator's
  // thread (up to a tenth of a second), which here would hold up the start of the page's load,
  // and a window built to be shown is mapped a moment later.
  if (gtk_widget_get_mapped(GTK_WIDGET(window_)))
    on_map(window_, this);
  else
    start_release_timer();
}

HiddenRelief::~HiddenRelief() {
  stop_timer();
  resume_engine_allocator();
  if (shown_) spelling_.window_hidden();
  g_signal_handlers_disconnect_by_data(window_, this);
}

void HiddenRelief::on_unmap(GtkWindow*, HiddenRelief* self) {
  if (self->shown_) self->spelling_.window_hidden();
  self->shown_ = false;
  self->park_engine_allocator();
  self->start_release_timer();
}

void HiddenRelief::start_release_timer() {
  stop_timer();
  // Seconds are enough here, and let GLib wake us together with other work due at the same time.
  timer_ = g_timeout_add_seconds(HIDDEN_RELEASE_DELAY_S, &HiddenRelief::on_timer, this);
}

void HiddenRelief::on_map(GtkWindow*, HiddenRelief* self) {
  self->stop_timer();
  self->resume_engine_allocator();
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
  self->resume_engine_allocator();
  self->park_engine_allocator();
  return G_SOURCE_REMOVE;
}

void HiddenRelief::park_engine_allocator() {
  const auto& allocator = engine_allocator();
  if (allocator_parked_ || !allocator.usable()) return;
  allocator.release_now();
  allocator.park();
  allocator_parked_ = true;
}

void HiddenRelief::resume_engine_allocator() {
  if (!allocator_parked_) return;
  engine_allocator().unpark();
  allocator_parked_ = false;
}

void HiddenRelief::stop_timer() {
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
}

}  // namespace obrin::linux_desktop
