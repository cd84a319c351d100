#include "platform/linux/gtk_zoom.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>

#include "platform/zoom_level.h"

namespace obrin::linux_desktop {
namespace {

// +1, -1 or 0 for a zoom key, or none (2).
constexpr int NOT_A_ZOOM_KEY = 2;

int zoom_key(guint keyval) {
  switch (keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:  // the plus key without Shift on most layouts
    case GDK_KEY_KP_Add:
      return 1;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      return -1;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      return 0;
    default:
      return NOT_A_ZOOM_KEY;
  }
}

}  // namespace

WindowZoom::WindowZoom(GtkWindow* window, WebKitWebView* view, std::filesystem::path file)
    : window_(window), view_(view), file_(std::move(file)) {
  webkit_web_view_set_zoom_level(view_, read_zoom_level(file_));
  // Connected before the window's and the web view's own handlers run, so the page never sees
  // these keys and the wheel with Ctrl does not scroll it.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(&WindowZoom::on_key), this);
  g_signal_connect(view_, "scroll-event", G_CALLBACK(&WindowZoom::on_scroll), this);
}

WindowZoom::~WindowZoom() {
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
}

int WindowZoom::on_key(GtkWindow*, GdkEventKey* event, WindowZoom* self) {
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (!(modifiers & GDK_CONTROL_MASK) || (modifiers & (GDK_MOD1_MASK | GDK_SUPER_MASK))) return FALSE;
  int direction = zoom_key(event->keyval);
  if (direction == NOT_A_ZOOM_KEY && event->group != 0) {
    // With a Cyrillic layout active the same keys are read as on the first layout.
    guint keyval = 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
    if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, static_cast<GdkModifierType>(event->state),
                                            0, &keyval, nullptr, nullptr, nullptr))
      direction = zoom_key(keyval);
  }
  if (direction == NOT_A_ZOOM_KEY) return FALSE;
  self->change(direction);
  return TRUE;
}

int WindowZoom::on_scroll(WebKitWebView*, GdkEventScroll* event, WindowZoom* self) {
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers != GDK_CONTROL_MASK) return FALSE;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      self->change(1);
      break;
    case GDK_SCROLL_DOWN:
      self->change(-1);
      break;
    case GDK_SCROLL_SMOOTH:
      // A wheel notch is a delta of 1; a touchpad gives fractions, summed into whole steps.
      self->smooth_delta_ += event->delta_y;
      while (std::abs(self->smooth_delta_) >= 1) {
        const int direction = self->smooth_delta_ < 0 ? 1 : -1;
        self->smooth_delta_ += direction;
        self->change(direction);
      }
      break;
    default:
      break;
  }
  return TRUE;
}

void WindowZoom::change(int direction) {
  const double now = webkit_web_view_get_zoom_level(view_);
  const ZoomChange kind = direction > 0 ? ZoomChange::in : direction < 0 ? ZoomChange::out : ZoomChange::reset;
  const double next = next_zoom_level(now, kind);
  if (next == now) return;
  webkit_web_view_set_zoom_level(view_, next);
  (void)write_zoom_level(file_, next);  // a read-only configuration folder only loses the memory of it
}

}  // namespace obrin::linux_desktop
