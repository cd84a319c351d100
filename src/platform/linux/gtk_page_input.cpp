#include "platform/linux/gtk_page_input.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/page_input.h"

namespace obrin::linux_desktop {
namespace {

// The world in which the delivery scripts run: the page's scripts cannot reach it.
constexpr const char* INPUT_WORLD = "obrin-input";
// Bytes per script: a multiple of 3, so that each piece's base64 stands alone.
constexpr std::size_t PIECE_BYTES = 3 * 1024 * 1024;

void run_in_input_world(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), INPUT_WORLD, nullptr,
                                      nullptr, nullptr, nullptr);
}

struct Delivery {
  std::vector<IncomingFile> files;
  std::vector<std::string> contents;  // each file's bytes, in the same order
};

unsigned next_delivery_id() {
  static unsigned last = 0;
  return ++last;
}

void send_files(WebKitWebView* view, unsigned id, const Delivery& delivery) {
  run_in_input_world(view, incoming_begin_script(id, delivery.files.size()));
  for (std::size_t i = 0; i < delivery.contents.size(); ++i) {
    const std::string& bytes = delivery.contents[i];
    for (std::size_t at = 0; at < bytes.size(); at += PIECE_BYTES)
      run_in_input_world(view, incoming_bytes_script(id, i, std::string_view(bytes).substr(at, PIECE_BYTES)));
  }
}

void tell_user(WebKitWebView* view, const std::string& text) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* box = gtk_message_dialog_new(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
                                          GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s",
                                          text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "OBRIN");
  g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(box);
}

// ---- Paste: the engine pastes what it can (text); an image on the clipboard follows as a file.

struct PasteRequest {
  WebKitWebView* view;  // a reference of ours
  std::string type;
};

void on_image_contents(GtkClipboard*, GtkSelectionData* data, gpointer user) {
  std::unique_ptr<PasteRequest> request(static_cast<PasteRequest*>(user));
  const int length = data ? gtk_selection_data_get_length(data) : -1;
  if (length > 0 && static_cast<std::uintmax_t>(length) <= INCOMING_FILE_LIMIT) {
    const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
    Delivery delivery{{pasted_image_file(request->type)}, {std::string(bytes, static_cast<std::size_t>(length))}};
    const unsigned id = next_delivery_id();
    send_files(request->view, id, delivery);
    run_in_input_world(request->view, incoming_paste_script(id, delivery.files));
  }
  g_object_unref(request->view);
}

void on_clipboard_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer user) {
  auto* view = static_cast<WebKitWebView*>(user);
  std::vector<std::string> types;
  for (gint i = 0; atoms && i < count; ++i) {
    gchar* name = gdk_atom_name(atoms[i]);
    types.emplace_back(name);
    g_free(name);
  }
  if (auto type = pasted_image_type(types)) {
    gtk_clipboard_request_contents(clipboard, gdk_atom_intern(type->c_str(), FALSE), on_image_contents,
                                   new PasteRequest{view, *type});
    return;
  }
  g_object_unref(view);
}

void follow_with_clipboard_image(WebKitWebView* view) {
  gtk_clipboard_request_targets(gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_CLIPBOARD),
                                on_clipboard_targets, g_object_ref(view));
}

bool is_paste_key(const GdkEventKey* event) {
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers == GDK_CONTROL_MASK || modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK))
    return event->keyval == GDK_KEY_v || event->keyval == GDK_KEY_V;
  return modifiers == GDK_SHIFT_MASK && event->keyval == GDK_KEY_Insert;
}

gboolean on_key_press(GtkWidget* view, GdkEventKey* event, gpointer) {
  // Only into an editable place, as the engine's own paste.
  if (is_paste_key(event)) follow_with_clipboard_image(WEBKIT_WEB_VIEW(view));
  return GDK_EVENT_PROPAGATE;
}

// ---- Drop: the engine's drop goes on as it does (it gives the page the addresses, no files);
// then the dropped local files follow, at the same point.

struct DropState {
  std::string uri_list;  // of the drag now over the view
  double x = 0, y = 0;
  bool dropped = false;
};

constexpr const char* DROP_KEY = "obrin-page-input-drop";

DropState& drop_state(WebKitWebView* view) {
  auto* state = static_cast<DropState*>(g_object_get_data(G_OBJECT(view), DROP_KEY));
  if (!state) {
    state = new DropState;
    g_object_set_data_full(G_OBJECT(view), DROP_KEY, state, [](gpointer data) { delete static_cast<DropState*>(data); });
  }
  return *state;
}

struct FileRead {
  WebKitWebView* view;  // a reference of ours
  unsigned id;
  Delivery delivery;
  std::size_t pending = 0;
  double x, y;
};

void finish_drop(FileRead* read) {
  send_files(read->view, read->id, read->delivery);
  run_in_input_world(read->view, incoming_drop_script(read->id, read->delivery.files, read->x, read->y));
  g_object_unref(read->view);
  delete read;
}

struct OneFile {
  FileRead* read;
  std::size_t index;
};

void on_file_loaded(GObject* source, GAsyncResult* result, gpointer user) {
  std::unique_ptr<OneFile> one(static_cast<OneFile*>(user));
  char* contents = nullptr;
  gsize length = 0;
  if (g_file_load_contents_finish(G_FILE(source), result, &contents, &length, nullptr, nullptr)) {
    one->read->delivery.contents[one->index].assign(contents, length);
    g_free(contents);
  }
  if (--one->read->pending == 0) finish_drop(one->read);
}

void deliver_dropped_files(WebKitWebView* view, const std::string& uri_list, double x, double y) {
  const auto paths = dropped_file_paths(uri_list);
  if (paths.empty()) return;
  auto* read = new FileRead{WEBKIT_WEB_VIEW(g_object_ref(view)), next_delivery_id(), {}, 0, x, y};
  std::vector<std::filesystem::path> accepted;
  std::vector<std::string> refused;
  for (const auto& path : paths) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) continue;  // folders are not sent
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > INCOMING_FILE_LIMIT) {
      refused.push_back(path.filename().string());
      continue;
    }
    accepted.push_back(path);
    read->delivery.files.push_back({path.filename().string(), dropped_file_type(path)});
    read->delivery.contents.emplace_back();
  }
  if (!refused.empty()) {
    std::string names;
    for (const auto& name : refused) names += "\n" + name;
    tell_user(view, "Эти файлы больше 512 МиБ или не читаются, их нельзя отправить:" + names);
  }
  if (accepted.empty()) {
    g_object_unref(read->view);
    delete read;
    return;
  }
  read->pending = accepted.size();
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    GFile* file = g_file_new_for_path(accepted[i].c_str());
    g_file_load_contents_async(file, nullptr, on_file_loaded, new OneFile{read, i});
    g_object_unref(file);
  }
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint,
                           guint, gpointer) {
  // A drag that starts in this program (a picture of the page dragged) is the engine's alone.
  if (gtk_drag_get_source_widget(context)) return;
  if (!data || gtk_selection_data_get_length(data) <= 0) return;
  gchar* target = gdk_atom_name(gtk_selection_data_get_target(data));
  const bool uri_list = g_strcmp0(target, "text/uri-list") == 0;
  g_free(target);
  if (!uri_list) return;
  auto* view = WEBKIT_WEB_VIEW(widget);
  auto& state = drop_state(view);
  state.uri_list.assign(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
                        static_cast<std::size_t>(gtk_selection_data_get_length(data)));
  const double zoom = webkit_web_view_get_zoom_level(view);
  state.x = x / (zoom > 0 ? zoom : 1);
  state.y = y / (zoom > 0 ? zoom : 1);
  if (state.dropped) {
    state.dropped = false;
    deliver_dropped_files(view, state.uri_list, state.x, state.y);
    state.uri_list.clear();
  }
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext*, gint x, gint y, guint, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(widget);
  auto& state = drop_state(view);
  const double zoom = webkit_web_view_get_zoom_level(view);
  state.x = x / (zoom > 0 ? zoom : 1);
  state.y = y / (zoom > 0 ? zoom : 1);
  return FALSE;
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint, gpointer) {
  if (gtk_drag_get_source_widget(context)) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  auto& state = drop_state(view);
  if (!state.uri_list.empty()) {
    deliver_dropped_files(view, state.uri_list, state.x, state.y);
    state.uri_list.clear();
  } else {
    state.dropped = true;  // the data comes after the drop
  }
  return FALSE;
}

// ---- The page's file chooser.

struct ChooserRequest {
  WebKitFileChooserRequest* request;  // a reference of ours
};

void on_chooser_response(GtkNativeDialog* dialog, int response, gpointer user) {
  std::unique_ptr<ChooserRequest> pending(static_cast<ChooserRequest*>(user));
  bool chosen = false;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    std::vector<const char*> list;
    for (GSList* node = names; node; node = node->next) list.push_back(static_cast<const char*>(node->data));
    list.push_back(nullptr);
    if (list.size() > 1) {
      webkit_file_chooser_request_select_files(pending->request, list.data());
      chosen = true;
    }
    g_slist_free_full(names, g_free);
  }
  if (!chosen) webkit_file_chooser_request_cancel(pending->request);
  g_object_unref(pending->request);
  g_object_unref(dialog);
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  const bool many = webkit_file_chooser_request_get_select_multiple(request);
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(many ? "Выберите файлы" : "Выберите файл",
                                  GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
                                  GTK_FILE_CHOOSER_ACTION_OPEN, "_Открыть", "_Отмена");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, many);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
    gtk_file_filter_set_name(filter, "Подходящие файлы");
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the engine's filter
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "Все файлы");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(chooser, all);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response),
                   new ChooserRequest{WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;
}

}  // namespace

void paste_into_page(WebKitWebView* view) {
  webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE);
  follow_with_clipboard_image(view);
}

void attach_page_input(GtkWindow*, WebKitWebView* view) {
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
}

}  // namespace obrin::linux_desktop
