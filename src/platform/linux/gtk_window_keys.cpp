#include "platform/linux/gtk_window_keys.h"

namespace obrin::linux_desktop {

KeyPress key_press_of(const GdkEventKey& event) {
  guint keyval = event.keyval;
  if (event.group != 0 && event.window) {
    // With a Cyrillic layout active the same keys are read as on the first layout.
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event.window));
    guint first_layout = 0;
    if (gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode, static_cast<GdkModifierType>(event.state),
                                            0, &first_layout, nullptr, nullptr, nullptr))
      keyval = first_layout;
  }
  KeyPress press;
  const char* name = gdk_keyval_name(gdk_keyval_to_lower(keyval));
  press.key = name ? name : "";
  const auto modifiers = event.state & gtk_accelerator_get_default_mod_mask();
  press.ctrl = modifiers & GDK_CONTROL_MASK;
  press.shift = modifiers & GDK_SHIFT_MASK;
  press.alt = modifiers & GDK_MOD1_MASK;
  press.super = modifiers & (GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK);
  return press;
}

WindowKeys::WindowKeys(GtkWindow* window, WebKitWebView* view, Handler handler)
    : window_(window), view_(view), handler_(std::move(handler)) {
  // The window hears a key before any of its widgets; the view's handlers connected after its
  // own hear it only when the view has let it go, which it does on the round after the page.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(&WindowKeys::on_key_before_page), this);
  g_signal_connect_after(view_, "key-press-event", G_CALLBACK(&WindowKeys::on_key_after_page), this);
}

WindowKeys::~WindowKeys() {
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
}

gboolean WindowKeys::on_key_before_page(GtkWidget*, GdkEventKey* event, WindowKeys* self) {
  return self->handler_(key_press_of(*event), KeyTurn::before_page);
}

gboolean WindowKeys::on_key_after_page(GtkWidget*, GdkEventKey* event, WindowKeys* self) {
  return self->handler_(key_press_of(*event), KeyTurn::after_page);
}

}  // namespace obrin::linux_desktop
