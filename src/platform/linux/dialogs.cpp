/*
 * Shows GTK message boxes without blocking the caller: each method builds a dialog, shows it and
 * returns at once. The caller's callback is moved to the heap and handed to the "response" signal,
 * whose handler closes the box and then runs it. The class has no state of its own, so several
 * boxes can be open together.
 */
#include "platform/linux/dialogs.h"

#include <gtk/gtk.h>

namespace obrin::linux_desktop {
namespace {

class GtkMessageDialogs final : public MessageDialogs {
 public:
  void show_info(const std::string& title, const std::string& text, std::function<void()> dismissed) override {
    // No owner window: the box must show even while every window of ours is hidden. Not modal:
    // a modal box's own loop would hold an exit request until the user pressed OK.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // The connection owns the heap copy of the callback: the notifier deletes it when the closure
    // is released, so the handlers must not delete it themselves.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(&GtkMessageDialogs::on_response),
        new std::function<void()>(std::move(dismissed)),
        [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
    gtk_widget_show(dialog);
  }

  void ask(const std::string& title, const std::string& text, const std::string& yes, const std::string& no,
           std::function<void(bool yes)> answered) override {
    // The text goes through "%s" so that a percent sign in it is not read as a printf directive.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), no.c_str(), GTK_RESPONSE_NO, yes.c_str(), GTK_RESPONSE_YES, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(&GtkMessageDialogs::on_answer),
        new std::function<void(bool)>(std::move(answered)),
        [](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); }, GConnectFlags(0));
    gtk_widget_show(dialog);
  }

 private:
  static void on_answer(GtkDialog* dialog, gint response, std::function<void(bool)>* answered) {
    // Moved out before the destroy call, which ends the signal connection that owns *answered. The
    // callback then runs from the local copy, with the box already gone.
    auto done = std::move(*answered);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Closing the box or pressing Escape gives a response other than GTK_RESPONSE_YES, so it
    // counts as a no.
    if (done) done(response == GTK_RESPONSE_YES);
  }
  // OK, Escape or the close button.
  static void on_response(GtkDialog* dialog, gint, std::function<void()>* dismissed) {
    auto done = std::move(*dismissed);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (done) done();
  }
};

}  // namespace

std::shared_ptr<MessageDialogs> make_gtk_message_dialogs() { return std::make_shared<GtkMessageDialogs>(); }

}  // namespace obrin::linux_desktop
