#include "platform/linux/shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/page_assets.h"
#include "platform/linux/dialog_texts.h"
#include "platform/linux/engine_texts.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/folders.h"
#include "platform/linux/gtk_certificate_check.h"
#include "platform/linux/gtk_icon.h"
#include "platform/linux/gtk_spelling.h"
#include "platform/linux/private_folder.h"
#include "platform/linux/tray.h"
#include "platform/linux/window.h"
#include "platform/shell_base.h"

namespace obrin::linux_desktop {
namespace {

// How often a web process checks its own memory footprint (see make_web_context).
constexpr unsigned WEB_PROCESS_MEMORY_CHECK_S = 120;
// A busy chat with many channels, images and a call open stays well under 1 GiB; twice that
// leaves room for a long-running day and still ends a page that grows without bound before it
// pushes the rest of the desktop into swap. Freeing starts at half of it, the hard way at three
// quarters.
constexpr unsigned WEB_PROCESS_MEMORY_LIMIT_MB = 2048;

// Serves the page assets at obrin://localhost/<name>.
void serve_page_asset(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  auto asset = find_page_asset(path);
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page asset %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(asset->content.data(), static_cast<gssize>(asset->content.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->content.size()));
  const std::string mime(asset->mime_type);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void set_default_icon() {
  if (GdkPixbuf* pixbuf = new_icon_pixbuf("128x128.png")) {
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }
}

class GtkWindowShell final : public WindowShellBase {
 public:
  // engine_texts: where the engine's texts in Russian are, looked up once at start.
  GtkWindowShell(const AppIdentity& identity, const std::optional<EngineTextsPlace>& engine_texts)
      : identity_(identity), loop_thread_(std::this_thread::get_id()) {
    context_ = make_web_context(engine_texts);
  }

  ~GtkWindowShell() override { g_object_unref(context_); }

  void post_to_event_loop(std::function<void()> work) override { queue_to_event_loop(std::move(work)); }

  bool on_event_loop_thread() const override { return std::this_thread::get_id() == loop_thread_; }

  void request_exit(int code) override {
    post_to_event_loop([this, code] {
      exit_code_ = code;
      if (running_) {
        running_ = false;
        gtk_main_quit();
      }
    });
  }

  Result<std::filesystem::path> config_dir() const override {
    auto base = xdg_config_home();
    if (!base) return base;
    return *base / identity_.identifier;
  }

  WindowResult<std::shared_ptr<NativeWindow>> make_native_window(WindowSpec spec, WindowHooks hooks) override {
    return make_gtk_window(context_, std::move(spec), std::move(hooks));
  }

  std::vector<Rect> monitors() const override {
    std::vector<Rect> found;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return found;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle area;
      gdk_monitor_get_geometry(monitor, &area);
      const int scale = gdk_monitor_get_scale_factor(monitor);
      found.push_back({area.x * scale, area.y * scale, area.width * scale, area.height * scale});
    }
    return found;
  }

  void open_uri(const std::string& url) override {
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
  }

  void check_certificate(const std::string& address,
                         std::function<void(std::optional<CertificateProblem>)> answer) override {
    check_server_certificate(address, std::move(answer));
  }

  int run(std::function<void()> when_ready) override {
    // The session ending (or Ctrl-C in a terminal) ends the program as an exit request does, so
    // that the exit work (the geometry file) still happens.
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      g_unix_signal_add(
          signal_number,
          [](gpointer self) -> gboolean {
            static_cast<GtkWindowShell*>(self)->request_exit(0);
            return G_SOURCE_CONTINUE;
          },
          this);
    }
    post_to_event_loop(std::move(when_ready));
    running_ = true;
    gtk_main();
    running_ = false;
    pre_exit_cleanup();
    return exit_code_;
  }

  Result<std::shared_ptr<MenuItem>> create_menu_item(MenuItemSpec spec) override {
    return make_tray_menu_item(std::move(spec));
  }
  Result<std::shared_ptr<TrayIcon>> create_tray_icon(TraySpec spec) override { return make_tray_icon(std::move(spec)); }

 private:
  WebKitWebContext* make_web_context(const std::optional<EngineTextsPlace>& texts) {
    // A persistent profile per user: the chat's login, cookies and local storage survive restarts.
    auto data = xdg_data_home();
    auto cache = xdg_cache_home();
    WebKitWebsiteDataManager* manager = nullptr;
    if (data && cache && !private_profile(*data, *cache)) data = cache = fail("the profile cannot be made private");
    if (data && cache) {
      const auto data_dir = (*data / identity_.identifier / "webview").string();
      const auto cache_dir = (*cache / identity_.identifier / "webview").string();
      manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                                cache_dir.c_str(), nullptr);
    } else {
      manager = webkit_website_data_manager_new_ephemeral();
    }
    // Each web process measures its own footprint by reading its whole memory map, some ten
    // milliseconds of work that at the engine's default of every 30 s was the largest cost of a
    // window hidden in the tray. Every two minutes still catches a page that grows out of bounds;
    // a shortage of memory on the machine is told to the web processes at once by the engine's
    // monitor in this process, whatever this interval.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(pressure, WEB_PROCESS_MEMORY_CHECK_S);
    // A frame of another origin inside the chat must not take the machine's memory: the web
    // process frees what it can as it nears the limit and is ended beyond it (the window then
    // recovers as from any end of its web process).
    webkit_memory_pressure_settings_set_memory_limit(pressure, WEB_PROCESS_MEMORY_LIMIT_MB);
    // Each threshold must stay apart from the others at every step: the strict one moves first.
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(pressure, 1.0);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                    "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    if (data && cache) {
      const auto cookies = (*data / identity_.identifier / "webview" / "cookies.sqlite").string();
      webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                   cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    g_object_unref(manager);

    // The engine's own texts in the pages (a file field's), in Russian whatever the locale.
    if (texts) {
      webkit_web_context_set_web_extensions_directory(context, texts->module_folder.c_str());
      webkit_web_context_set_web_extensions_initialization_user_data(
          context, g_variant_new_string(texts->catalog_folder.c_str()));
    }

    // Spelling in the pages' text fields; the dictionaries come when a page is first typed into.
    SpellingDictionaries::of(context);

    webkit_web_context_register_uri_scheme(context, LOCAL_PAGE_SCHEME, serve_page_asset, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, LOCAL_PAGE_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, LOCAL_PAGE_SCHEME);
    return context;
  }

  // The program's data and cache folders and the profile in them, 0700 before the engine opens
  // them. Where one cannot be, the session is not written at all: another user could read it.
  bool private_profile(const std::filesystem::path& data, const std::filesystem::path& cache) {
    for (const auto& root : {data, cache}) {
      for (const auto& folder : {root / identity_.identifier, root / identity_.identifier / "webview"}) {
        if (auto made = make_private_folder(folder); !made) {
          std::fprintf(stderr, "OBRIN: %s; вход в чат сохранится только до выхода из программы\n",
                       made.error().c_str());
          return false;
        }
      }
    }
    return true;
  }

  // A closed window leaves the registry at once, so that its label can be used again; the object
  // itself is released from the loop later, never inside its own signal handler.
  // At idle priority: after the events of the close that are still queued.
  void release_later(std::shared_ptr<NativeWindow> held) override {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; },
        new std::shared_ptr<NativeWindow>(std::move(held)),
        [](gpointer data) { delete static_cast<std::shared_ptr<NativeWindow>*>(data); });
  }

  AppIdentity identity_;
  std::thread::id loop_thread_;
  WebKitWebContext* context_ = nullptr;
  bool running_ = false;
  int exit_code_ = 0;
};

}  // namespace

Result<std::shared_ptr<WindowShell>> make_gtk_shell(const AppIdentity& identity) {
  g_set_prgname(identity.identifier.c_str());
  g_set_application_name(identity.product_name.c_str());
  GError* error = nullptr;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
    std::string text = error ? error->message : "cannot open the display";
    if (error) g_error_free(error);
    return fail(text);
  }
  // Both halves of WM_CLASS are the identifier, as the desktop entry's StartupWMClass says
  // (GTK's start-up would capitalise the class, so this comes after it).
  gdk_set_program_class(identity.identifier.c_str());
  set_default_icon();
  // GTK's and the engine's dialogs in Russian whatever the locale; without a runtime folder they
  // keep the user's language.
  const auto engine_texts = find_engine_texts();
  if (auto runtime = xdg_runtime_dir()) {
    const auto engine_catalogs = engine_texts ? std::optional(engine_texts->catalog_folder) : std::nullopt;
    if (auto russian = read_dialog_texts_in_russian(*runtime / identity.identifier / "dialog-texts", engine_catalogs);
        !russian)
      std::fprintf(stderr, "OBRIN: %s\n", russian.error().c_str());
  }
  return std::shared_ptr<WindowShell>(std::make_shared<GtkWindowShell>(identity, engine_texts));
}

}  // namespace obrin::linux_desktop
