#include "platform/linux/gtk_dialogs.h"

#include <gtk/gtk.h>

namespace obrin::linux_desktop {
namespace {

class GtkMessageDialogs final : public MessageDialogs {
 public:
  void show_info(const std::string& title, const std::string& text) override {
    // No owner window: the box must show even while every window of ours is hidden.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }
};

}  // namespace

std::shared_ptr<MessageDialogs> make_gtk_message_dialogs() { return std::make_shared<GtkMessageDialogs>(); }

}  // namespace obrin::linux_desktop
