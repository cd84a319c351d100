/* The engine's floor for the start-up and hidden benchmarks: one window of the main window's
 * size holding one web view with the engine's default settings, showing the address it is given.
 * SIGUSR1 hides the window (unmapped, as the program's window is when it sits in the tray) and
 * SIGUSR2 shows it again. Usage: obrin-bench-bare URL */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static gboolean hide_window(gpointer window) {
  gtk_widget_hide(GTK_WIDGET(window));
  return G_SOURCE_CONTINUE;
}

static gboolean show_window(gpointer window) {
  gtk_widget_show(GTK_WIDGET(window));
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_unix_signal_add(SIGUSR1, hide_window, window);
  g_unix_signal_add(SIGUSR2, show_window, window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
