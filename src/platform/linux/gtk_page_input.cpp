/*
 * Brings pasted images, dropped local files and the desktop's file chooser to a web view's page.
 * For a paste or a drop, a script can first hold back the engine's own event; GTK then hands over
 * the data through asynchronous callbacks, and the bytes go to the page as a numbered delivery:
 * begin script, pieces, then the paste or drop script with the same number. The clipboard's offers
 * are shared by the whole program, while the drop state belongs to one view. Work in flight keeps
 * its own reference to the view, which the end of each callback chain must release.
 */
#include "platform/linux/gtk_page_input.h"

#include <gtk/gtk.h>

#include <algorithm>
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
constexpr std::size_t PIECE_BYTES = std::size_t{3} * 1024 * 1024;

// Starts the script and does not wait: with no callback given, neither a result nor a script error
// comes back here. Callers depend on the order of their calls.
void run_in_input_world(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), INPUT_WORLD, nullptr,
                                      nullptr, nullptr, nullptr);
}

// An index here is the file number that the bytes scripts carry, so an entry goes into both lists
// or into neither.
struct Delivery {
  std::vector<IncomingFile> files;
  std::vector<std::string> contents;  // each file's bytes, in the same order
};

// Counts from 1 across all views, so a paste and a drop under way together get different numbers.
// There is no lock: it is for the GTK thread alone.
unsigned next_delivery_id() {
  static unsigned last = 0;
  return ++last;
}

// Announces the number of files, then sends their bytes. The caller must follow with the paste or
// drop script for the same id.
void send_files(WebKitWebView* view, unsigned id, const Delivery& delivery) {
  run_in_input_world(view, incoming_begin_script(id, delivery.files.size()));
  for (std::size_t i = 0; i < delivery.contents.size(); ++i) {
    const std::string& bytes = delivery.contents[i];
    // A file of 7 MiB goes as pieces of 3, 3 and 1 MiB, since substr cuts the last one short. An
    // empty file sends no piece at all and is known to the page only through the count and the
    // final script.
    for (std::size_t at = 0; at < bytes.size(); at += PIECE_BYTES)
      run_in_input_world(view, incoming_bytes_script(id, i, std::string_view(bytes).substr(at, PIECE_BYTES)));
  }
}

// Shows a warning without waiting for the answer. The text goes through "%s" because it holds file
// names, where a percent sign would otherwise be read as formatting.
void tell_user(WebKitWebView* view, const std::string& text) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // For a view outside any window, the toplevel is just the topmost widget, hence the check before
  // the cast.
  GtkWidget* box =
      gtk_message_dialog_new(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                             GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "OBRIN");
  g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(box);
}

// ---- Paste: an image on the clipboard reaches the page as a file, with the clipboard's text and
// markup beside it, in one paste event of the program's own (the engine's, without the file, is
// held back). Without an image the engine pastes alone.

// What the clipboard offers, kept up to date as its owner changes: a key press must know at once
// whether the engine's paste is to be held back.
std::vector<std::string>& clipboard_offers() {
  static std::vector<std::string> offers;
  return offers;
}

// Null atoms, as when the clipboard is empty or the request failed, give an empty list. GDK
// allocates each name, so it is copied and freed.
std::vector<std::string> target_names(GdkAtom* atoms, gint count) {
  std::vector<std::string> names;
  for (gint i = 0; atoms && i < count; ++i) {
    gchar* name = gdk_atom_name(atoms[i]);
    names.emplace_back(name);
    g_free(name);
  }
  return names;
}

void on_offers(GtkClipboard*, GdkAtom* atoms, gint count, gpointer) { clipboard_offers() = target_names(atoms, count); }

// Runs for each attached view but connects only once, so that one change of owner does not set off
// several requests.
void watch_clipboard(GtkClipboard* clipboard) {
  static bool watching = false;
  if (watching) return;
  watching = true;
  g_signal_connect(clipboard, "owner-change", G_CALLBACK(+[](GtkClipboard* changed, GdkEvent*, gpointer) {
                     gtk_clipboard_request_targets(changed, on_offers, nullptr);
                   }),
                   nullptr);
  // The signal tells only of later changes; this request fills the list with what the clipboard
  // already holds.
  gtk_clipboard_request_targets(clipboard, on_offers, nullptr);
}

// Filled in step by step: offers and type, then image, then text. It travels as a raw pointer
// through GTK's callbacks; each takes it into a unique_ptr and releases it to the next request.
// Its destructor does not release the view, so whichever step ends the chain must.
struct PasteRequest {
  WebKitWebView* view;  // a reference of ours
  std::vector<std::string> offers;
  std::string type;
  std::string image;
  std::string text;
};

bool offers_type(const PasteRequest& request, const char* type) {
  return std::find(request.offers.begin(), request.offers.end(), type) != request.offers.end();
}

// The end of the paste chain. The bytes are sent before the paste script, which refers to them by
// id, and the view is released only after its last use.
void deliver_paste(std::unique_ptr<PasteRequest> request, const std::string& html) {
  Delivery delivery{{pasted_image_file(request->type)}, {std::move(request->image)}};
  const unsigned id = next_delivery_id();
  send_files(request->view, id, delivery);
  run_in_input_world(request->view, incoming_paste_script(id, delivery.files, request->text, html));
  g_object_unref(request->view);
}

void on_paste_html(GtkClipboard*, GtkSelectionData* data, gpointer user) {
  std::unique_ptr<PasteRequest> request(static_cast<PasteRequest*>(user));
  std::string html;
  if (data && gtk_selection_data_get_length(data) > 0)
    html.assign(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
                static_cast<std::size_t>(gtk_selection_data_get_length(data)));
  // Markup that is not valid UTF-8, or that has a zero byte in it, is dropped, and the image and
  // text are delivered without it.
  if (!g_utf8_validate(html.data(), static_cast<gssize>(html.size()), nullptr)) html.clear();
  deliver_paste(std::move(request), html);
}

// Null text means that the clipboard has none, and the field stays empty. Markup is requested only
// if it was among the offers recorded when the paste began; otherwise the delivery goes out at
// once.
void on_paste_text(GtkClipboard* clipboard, const gchar* text, gpointer user) {
  std::unique_ptr<PasteRequest> request(static_cast<PasteRequest*>(user));
  if (text) request->text = text;
  if (!offers_type(*request, "text/html")) return deliver_paste(std::move(request), "");
  gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string("text/html"), on_paste_html,
                                 request.release());
}

void on_image_contents(GtkClipboard* clipboard, GtkSelectionData* data, gpointer user) {
  std::unique_ptr<PasteRequest> request(static_cast<PasteRequest*>(user));
  // A failed transfer is reported as a negative length, so it must be tested before the cast to an
  // unsigned size.
  const int length = data ? gtk_selection_data_get_length(data) : -1;
  if (length <= 0 || static_cast<std::uintmax_t>(length) > INCOMING_FILE_LIMIT) {
    g_object_unref(request->view);
    return;
  }
  request->image.assign(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
                        static_cast<std::size_t>(length));
  gtk_clipboard_request_text(clipboard, on_paste_text, request.release());
}

// Owns the view reference taken in paste_starts: it passes to the PasteRequest if there is an
// image and is released here if not. The fresh offers also replace the remembered list.
void on_clipboard_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer user) {
  auto* view = static_cast<WebKitWebView*>(user);
  auto offers = target_names(atoms, count);
  clipboard_offers() = offers;
  if (auto type = pasted_image_type(offers)) {
    // The type string lives only in this block, so the atom is made with the copying
    // gdk_atom_intern, not with the static variant used for "text/html".
    gtk_clipboard_request_contents(clipboard, gdk_atom_intern(type->c_str(), FALSE), on_image_contents,
                                   new PasteRequest{view, std::move(offers), *type, {}, {}});
    return;
  }
  g_object_unref(view);
}

// Called before the engine pastes.
void paste_starts(WebKitWebView* view) {
  // The hold is decided from the remembered offers because the engine is about to paste; the
  // delivery itself relies on the fresh list requested next.
  if (pasted_image_type(clipboard_offers())) run_in_input_world(view, hold_engine_paste_script());
  gtk_clipboard_request_targets(gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_CLIPBOARD),
                                on_clipboard_targets, g_object_ref(view));
}

bool is_paste_key(const GdkEventKey* event) {
  // The mask removes Caps Lock and Num Lock, so they do not spoil the exact comparisons below.
  // Ctrl+Alt+V still fails them, as Alt stays in the value.
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers == GDK_CONTROL_MASK || modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK))
    return event->keyval == GDK_KEY_v || event->keyval == GDK_KEY_V;
  return modifiers == GDK_SHIFT_MASK && event->keyval == GDK_KEY_Insert;
}

gboolean on_key_press(GtkWidget* view, GdkEventKey* event, gpointer) {
  // The key goes on to the page and the engine as ever (the page hears it).
  if (is_paste_key(event)) paste_starts(WEBKIT_WEB_VIEW(view));
  return GDK_EVENT_PROPAGATE;
}

// ---- Drop: the engine's drop goes on as it does (it gives the page the addresses, no files);
// then the dropped local files follow, at the same point.

struct DropState {
  const void* drag = nullptr;  // the drag now over the view (compared, never followed)
  std::string uri_list;        // what it carries
  // The latest point of the drag, with the view's zoom divided out.
  double x = 0, y = 0;
  bool awaiting_data = false;  // dropped before its data came
  // Set by on_drag_drop and read by the delayed check in on_drag_leave; data from another drag
  // resets it.
  bool dropped = false;
  bool holding = false;  // the engine's drop is held back in the page
};

constexpr const char* DROP_KEY = "obrin-page-input-drop";

// Made on first use and attached to the view, which deletes it when it goes. The reference must
// not be kept beyond the view's life.
DropState& drop_state(WebKitWebView* view) {
  auto* state = static_cast<DropState*>(g_object_get_data(G_OBJECT(view), DROP_KEY));
  if (!state) {
    state = new DropState;
    g_object_set_data_full(G_OBJECT(view), DROP_KEY, state,
                           [](gpointer data) { delete static_cast<DropState*>(data); });
  }
  return *state;
}

// Shared by all the file loads of one drop. The callback that brings pending to zero sends the
// delivery and frees this.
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

// Loads may end in any order; the index puts each file's bytes beside its own name and type.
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
  // Counted down after a failed load too, or the delivery would never be finished. The callbacks
  // run one at a time on the main loop, so a plain counter is enough.
  if (--one->read->pending == 0) finish_drop(one->read);
}

// Sorts the dropped paths into accepted and refused, warns of the refused and starts loading the
// accepted. The accepted list and the two delivery lists grow together, so one index serves all
// three.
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
    // Whole MiB, rounded down: a limit of 52428800 bytes would be shown as 50.
    tell_user(view, "Эти файлы больше " + std::to_string(INCOMING_FILE_LIMIT / (std::uintmax_t{1024} * 1024)) +
                        " МиБ или не читаются, их нельзя отправить:" + names);
  }
  // With nothing to send, no drop script will follow, so the page's hold is lifted here. The
  // callers have already cleared the holding flag, so the check in on_drag_leave would not do it.
  if (accepted.empty()) {
    run_in_input_world(view, hold_engine_drop_script(false));
    g_object_unref(read->view);
    delete read;
    return;
  }
  // The full count is set before any load starts, so no callback can reach zero while others are
  // still to be started.
  read->pending = accepted.size();
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    GFile* file = g_file_new_for_path(accepted[i].c_str());
    g_file_load_contents_async(file, nullptr, on_file_loaded, new OneFile{read, i});
    // GIO keeps its own reference to the file while the load runs.
    g_object_unref(file);
  }
  // The last file's callback releases the read: the analysis cannot follow it through GIO.
  // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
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
  // on_drag_drop records the context too, so data that arrives after the drop is not taken for a
  // new drag and dropped stays true.
  if (state.drag != context) {
    state.drag = context;
    state.dropped = false;
  }
  state.uri_list.assign(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
                        static_cast<std::size_t>(gtk_selection_data_get_length(data)));
  const double zoom = webkit_web_view_get_zoom_level(view);
  // The pointer comes in widget pixels: at a zoom of 1.5, x = 300 becomes 200 in the page. A zoom
  // that is not positive counts as 1.
  state.x = x / (zoom > 0 ? zoom : 1);
  state.y = y / (zoom > 0 ? zoom : 1);
  // Data may arrive more than once in a drag; the flag keeps the hold script from being run each
  // time.
  if (!state.holding && !dropped_file_paths(state.uri_list).empty()) {
    state.holding = true;
    run_in_input_world(view, hold_engine_drop_script(true));
  }
  // The drop came first and has been waiting for this list. Clearing the list after the delivery
  // keeps it from being delivered again.
  if (state.awaiting_data) {
    state.awaiting_data = false;
    state.holding = false;  // the delivery lets go of the hold
    deliver_dropped_files(view, state.uri_list, state.x, state.y);
    state.uri_list.clear();
  }
}

// GTK says a drag left before it says it dropped; only a drag that has not dropped a moment
// later has really gone, and the engine's drops are the page's again.
void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer) {
  // The check runs 300 ms later. If on_drag_drop has set dropped by then, nothing is undone;
  // otherwise the hold is lifted. The timer has its own reference to the view, released when the
  // timer is removed.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 300,
      [](gpointer data) -> gboolean {
        auto* view = WEBKIT_WEB_VIEW(data);
        auto& state = drop_state(view);
        if (state.holding && !state.dropped) {
          state.holding = false;
          state.uri_list.clear();
          run_in_input_world(view, hold_engine_drop_script(false));
        }
        return G_SOURCE_REMOVE;
      },
      g_object_ref(widget), g_object_unref);
}

// Only records the point, which on_drag_drop uses in place of its own coordinates. FALSE leaves
// the answer to the drag with the engine.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext*, gint x, gint y, guint, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(widget);
  auto& state = drop_state(view);
  const double zoom = webkit_web_view_get_zoom_level(view);
  state.x = x / (zoom > 0 ? zoom : 1);
  state.y = y / (zoom > 0 ? zoom : 1);
  return FALSE;
}

// Handles both orders of events: if this drag's list is already here, the files are delivered now;
// if not, on_drag_data_received delivers them when it comes. FALSE lets the engine carry on with
// its own drop.
gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint, gpointer) {
  if (gtk_drag_get_source_widget(context)) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  auto& state = drop_state(view);
  state.dropped = true;
  if (state.drag == context && !state.uri_list.empty()) {
    state.holding = false;  // the delivery lets go of the hold
    deliver_dropped_files(view, state.uri_list, state.x, state.y);
    state.uri_list.clear();
  } else {
    state.drag = context;
    state.awaiting_data = true;  // the data comes after the drop
  }
  return FALSE;
}

// ---- The page's file chooser.

struct ChooserRequest {
  WebKitFileChooserRequest* request;  // a reference of ours
};

// Gives the request exactly one answer, the chosen files or a cancel, then releases the request
// and the dialog, both kept alive for this callback.
void on_chooser_response(GtkNativeDialog* dialog, int response, gpointer user) {
  std::unique_ptr<ChooserRequest> pending(static_cast<ChooserRequest*>(user));
  bool chosen = false;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    std::vector<const char*> list;
    for (GSList* node = names; node; node = node->next) list.push_back(static_cast<const char*>(node->data));
    list.push_back(nullptr);
    // The closing null counts as one entry, so two files make a size of 3 and an empty choice
    // makes 1, which is treated as a cancel.
    if (list.size() > 1) {
      webkit_file_chooser_request_select_files(pending->request, list.data());
      chosen = true;
    }
    // The list only borrows these strings, so they are freed after the request has been given
    // them.
    g_slist_free_full(names, g_free);
  }
  if (!chosen) webkit_file_chooser_request_cancel(pending->request);
  g_object_unref(pending->request);
  g_object_unref(dialog);
}

// TRUE tells the engine that the request is handled here. The answer comes later, in
// on_chooser_response, so the request needs a reference that outlasts this call.
gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  const bool many = webkit_file_chooser_request_get_select_multiple(request);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(many ? "Выберите файлы" : "Выберите файл",
                                                             GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
                                                             GTK_FILE_CHOOSER_ACTION_OPEN, "_Открыть", "_Отмена");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, many);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Where a user's files are, rather than the list of recent ones.
  gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  // There is no filter when the page does not limit the types; the chooser then shows everything
  // and needs no second choice.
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

// The editing command does not pass through on_key_press, so the paste is prepared here, and
// before the command, so that the hold script is sent first.
void paste_into_page(WebKitWebView* view) {
  paste_starts(view);
  webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE);
}

// The guard script runs at the start of a document, so a page loaded before this call would be
// without it. Attach once per view, before its first load.
void attach_page_input(GtkWindow*, WebKitWebView* view) {
  WebKitUserScript* guard =
      webkit_user_script_new_for_world(INCOMING_GUARD_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, INPUT_WORLD, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), guard);
  webkit_user_script_unref(guard);
  watch_clipboard(gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_CLIPBOARD));
  // Handlers connected this way run before the view's own class handlers, which gives the hold
  // scripts their head start on the engine.
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
}

}  // namespace obrin::linux_desktop
