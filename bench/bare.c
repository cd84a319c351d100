/* The engine's floor for the start-up and hidden benchmarks: one window of the main window's
 * size holding one web view with the engine's default settings, showing the address it is given.
 * SIGUSR1 hides the window (unmapped, as the program's window is when it sits in the tray) and
 * SIGUSR2 shows it again.
 *
 * With --first-page FILE the view first shows that page (the program's connection page,
 * ui/index.html), given to the view with its content and with window.__OBRIN_SERVER__ set to the
 * address, so that it probes the address and replaces itself with it as in the program: the floor
 * of any program that shows that page before the chat. Its stylesheets marked data-inline (found
 * beside FILE) are put into it as the program's build does, so that the floor draws the same
 * page the program shows; left as links they would not load and the page would be drawn unstyled,
 * far cheaper than the program's.
 *
 * Usage: obrin-bench-bare [--first-page FILE] URL */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static gboolean hide_window(gpointer window) {
  gtk_widget_hide(GTK_WIDGET(window));
  return G_SOURCE_CONTINUE;
}

static gboolean show_window(gpointer window) {
  gtk_widget_show(GTK_WIDGET(window));
  return G_SOURCE_CONTINUE;
}

/* The page with a script defining the server's address put first in its head. */
static gchar* page_with_server(const gchar* page, const gchar* url) {
  GString* quoted = g_string_new("\"");
  for (const gchar* c = url; *c; ++c) {
    if (*c == '"' || *c == '\\' || *c == '<' || (unsigned char)*c < 0x20)
      g_string_append_printf(quoted, "\\u%04x", (unsigned char)*c);
    else
      g_string_append_c(quoted, *c);
  }
  g_string_append_c(quoted, '"');
  const gchar* head = strstr(page, "<head>");
  const gsize split = head ? (gsize)(head - page) + strlen("<head>") : 0;
  gchar* html = g_strdup_printf("%.*s<script>window.__OBRIN_SERVER__ = %s;</script>%s", (int)split, page, quoted->str,
                                page + split);
  g_string_free(quoted, TRUE);
  return html;
}

/* The page with each <link rel="stylesheet" href="NAME" data-inline> replaced by a <style> holding
 * the file NAME of the page's folder, as the program's build does with its pages; NULL when a named
 * file cannot be read. */
static gchar* page_with_inline_styles(const gchar* page, const gchar* folder) {
  static const gchar OPENING[] = "<link rel=\"stylesheet\" href=\"";
  static const gchar CLOSING[] = "\" data-inline>";
  GString* out = g_string_new(NULL);
  const gchar* rest = page;
  for (const gchar* link; (link = strstr(rest, OPENING));) {
    const gchar* name = link + strlen(OPENING);
    const gchar* name_end = strchr(name, '"');
    if (!name_end || strncmp(name_end, CLOSING, strlen(CLOSING)) != 0) {
      g_string_append_len(out, rest, name - rest);
      rest = name;
      continue;
    }
    gchar* file_name = g_strndup(name, (gsize)(name_end - name));
    gchar* path = g_build_filename(folder, file_name, NULL);
    gchar* css = NULL;
    const gboolean read = g_file_get_contents(path, &css, NULL, NULL);
    if (!read) fprintf(stderr, "%s: cannot read %s\n", g_get_prgname(), path);
    g_free(path);
    g_free(file_name);
    if (!read) {
      g_string_free(out, TRUE);
      return NULL;
    }
    g_string_append_len(out, rest, link - rest);
    g_string_append_printf(out, "<style>\n%s</style>", css);
    g_free(css);
    rest = name_end + strlen(CLOSING);
  }
  g_string_append(out, rest);
  return g_string_free(out, FALSE);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* first_page = NULL;
  if (argc == 4 && strcmp(argv[1], "--first-page") == 0) {
    first_page = argv[2];
    argv[1] = argv[3];
    argc = 2;
  }
  if (argc != 2) {
    fprintf(stderr, "usage: %s [--first-page FILE] URL\n", argv[0]);
    return 2;
  }
  gchar* page = NULL;
  if (first_page) {
    gchar* text = NULL;
    if (!g_file_get_contents(first_page, &text, NULL, NULL)) {
      fprintf(stderr, "%s: cannot read %s\n", argv[0], first_page);
      return 2;
    }
    gchar* folder = g_path_get_dirname(first_page);
    page = page_with_inline_styles(text, folder);
    g_free(folder);
    g_free(text);
    if (!page) return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_unix_signal_add(SIGUSR1, hide_window, window);
  g_unix_signal_add(SIGUSR2, show_window, window);
  if (page) {
    gchar* html = page_with_server(page, argv[1]);
    /* A base address of its own: the page is of no site the chat page belongs to. */
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html, "http://connection-page.invalid/");
    g_free(html);
    g_free(page);
  } else {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
