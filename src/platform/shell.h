// The window shell: native windows with a web view, the event loop, the desktop's URL handler.
// Each backend implements it in shell.cpp and window.cpp of its folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app.h"
#include "common/result.h"
#include "platform/page_events.h"
#include "platform/page_request.h"
#include "platform/tray.h"
#include "platform/window.h"
#include "platform/window_failure.h"

namespace obrin {

// The scheme under which the shell serves the page assets carried inside the executable:
// "obrin://localhost/index.html".
inline constexpr const char* LOCAL_PAGE_SCHEME = "obrin";
std::string local_page_url(const std::string& asset);
bool is_local_page_url(const std::string& url);

// Host commands: a page calls a command of the host by name, in a window that asked for them
// (WindowSpec::host_commands). A call is taken only from the document that the window was made
// with, our own page served under LOCAL_PAGE_SCHEME (whatever its query or fragment), and never
// from a remote page, another of our pages, or a frame; the backends judge by the address of the
// document that sent the call, never by what the window is loading meanwhile.
bool host_command_caller_allowed(std::string_view window_start_asset, std::string_view document_url);

struct HostCommandCall {
  std::string name;
  std::shared_ptr<Window> window;  // the window of the calling page
};

// Runs on the event-loop thread; an error is passed back to the page.
using HostCommandHandler = std::function<Result<void>(const HostCommandCall&)>;

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

// The kinds of permission a page can ask for, as the shell reports them.
enum class PermissionKind {
  microphone,
  camera,
  notifications,
  clipboard_read,
  media_device_list,  // listing cameras and microphones; goes with the two above
  geolocation,
  other,
};

enum class PermissionAnswer { allow, deny, use_default };

// The commands a window's own keys give where the web view's browser keys are off.

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The state of a window in physical pixels; x and y are the outer top-left corner.
struct WindowGeometry {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  bool maximized = false, minimized = false, fullscreen = false, decorated = true;
};

enum class WindowEventKind { moved, resized, state_changed, close_requested, focus_changed };

struct WindowEvent {
  WindowEventKind kind;
  WindowGeometry geometry;     // the window's state when the event came
  bool prevent_close = false;  // set by a close_requested handler to keep the window
};

struct WindowSpec {
  std::string label;
  std::string start_asset;  // a page asset, served under LOCAL_PAGE_SCHEME
  std::string title;
  int width = 800, height = 600;  // inner size, logical pixels
  int min_width = 0, min_height = 0;
  Rgba background;
  bool resizable = true;
  bool minimizable = true, maximizable = true;  // without both the title bar keeps only close
  bool always_on_top = false;
  bool centered = false;                  // on the screen; remembered geometry is applied over it
  std::vector<std::string> page_scripts;  // top-level documents only, at document start, in order
  // The window's pages may call host commands: the channel exists only in such a window, and a
  // call is taken only from our own page committed in its main frame (host_command_caller_allowed).
  bool host_commands = false;
  // Each top-level navigation: true lets it go on.
  std::function<bool(const PageRequest& request)> navigation_policy;
  // Each request for a new window: true lets the web view open it.
  std::function<bool(const PageRequest& request)> new_window_policy;
  // A page asks to print (true shows the print dialog) or a server asks for a password (true
  // shows the engine's password dialog, which never offers to keep it); none: refused.
  std::function<bool(const PrintRequest& request)> print_policy;
  std::function<bool(const AuthenticationRequest& request)> authentication_policy;
  // Each permission request: its kind, and the address of the frame that asked where the engine
  // tells it (none: only the page shown is known).
  std::function<PermissionAnswer(PermissionKind, const std::optional<std::string>& requesting_frame)> permission_policy;
  // A link the user chose to open in the desktop's browser (the context menu); none: not offered.
  std::function<void(const std::string& url)> open_link;
  // Notifications of the window's page reach the desktop only while its top-level document is
  // of this origin (ASCII serialization, "https://chat.example"); empty: never.
  std::string notification_origin;
  // A notification of the window was clicked (the page has heard of it); event-loop thread. The
  // desktop's activation token for the click, or "".
  std::function<void(const std::string& activation_token)> notification_activated;
  // A notification of the window's page went to the desktop; event-loop thread. Its tag, or ""
  // for one without (a notification with the tag of an earlier one replaces it).
  std::function<void(const std::string& tag)> notification_shown;
  // Downloads of the window's page are taken only from the top-level document of this origin
  // (ASCII serialization), under platform/download_rules.h; empty: none.
  std::string download_origin;
  // Where the page zoom is remembered (platform/zoom_level.h); none: the window has no zoom keys.
  std::optional<std::filesystem::path> zoom_file;
  // A top-level document committed in the window, at this address; event-loop thread.
  std::function<void(const std::string& url)> page_committed;
  // The page's web process ended on its own (a crash, the memory limit, killed); event-loop thread.
  std::function<void()> page_process_ended;
  // The page stopped answering; told again every few seconds while it does not. Event-loop thread.
  std::function<void()> page_unresponsive;
  // A top-level load failed; event-loop thread. True: the hook has sent the window elsewhere, and
  // the engine shows no error page of its own.
  std::function<bool(const PageLoadFailure&)> page_load_failed;
  // A key pressed in the window, asked before and again after its page has seen it; true: the
  // window took it, and nothing else sees it.
  std::function<bool(const KeyPress&, KeyTurn)> key_pressed;
};

// A window of the shell, with what the geometry memory and the close handling need.
class NativeWindow : public Window {
 public:
  virtual WindowGeometry geometry() const = 0;
  virtual void set_decorated(bool decorated) = 0;
  virtual void move_to(int x, int y) = 0;
  virtual void resize_to(unsigned width, unsigned height) = 0;  // inner size, physical pixels
  virtual void maximize() = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;
  // Handlers run on the event-loop thread in the order they were added.
  virtual void add_event_handler(std::function<void(WindowEvent&)> handler) = 0;
};

// The backend also builds the tray (TrayFactory).
class WindowShell : public AppBackend, public TrayFactory {
 public:
  // Creates the window hidden; the caller restores geometry and then shows it.
  virtual WindowResult<std::shared_ptr<NativeWindow>> create_window(WindowSpec spec) = 0;
  // Every connected monitor, physical pixels.
  virtual std::vector<Rect> monitors() const = 0;
  // Hands a URL to the desktop's default handler without waiting; failures are ignored.
  virtual void open_uri(const std::string& url) = 0;
  // Asks the server of an https address for its certificate, judged as the web view judges it,
  // and answers on the event-loop thread: why it was refused, or none (accepted, or no answer at
  // all). A backend without such a check answers none at once.
  virtual void check_certificate(const std::string& /*address*/,
                                 std::function<void(std::optional<CertificateProblem>)> answer) {
    answer(std::nullopt);
  }
  // Runs the event loop until an exit request; answers the exit code.
  virtual int run(std::function<void()> when_ready) = 0;
  // Called on the event-loop thread when the loop has ended, before the process exits.
  virtual void add_exit_handler(std::function<void()> handler) = 0;
  // Runs the exit handlers now (once; the end of the loop then skips them): the tidy-up before
  // the process hands over to another program and ends.
  virtual void pre_exit_cleanup() = 0;
  // Each window the shell creates is handed to these handlers (in the order added) before
  // create_window returns, while it is still hidden.
  virtual void add_window_created_handler(std::function<void(const std::shared_ptr<NativeWindow>&)> handler) = 0;
  // Installs a host command; a name installed twice keeps its first handler.
  virtual void add_host_command(std::string name, HostCommandHandler handler) = 0;
};

}  // namespace obrin
