#include "platform/linux/foreground.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace obrin::linux_desktop {
namespace {

// XCB rather than Xlib: Xlib reports a protocol error (such as a window that closed between
// the two queries) through one process-wide handler, which GTK owns on the event-loop thread
// and whose default ends the program. XCB returns the error with the reply.
struct ConnectionCloser {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using ConnectionPtr = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

std::optional<xcb_window_t> root_window(xcb_connection_t* connection, int screen_number) {
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; screens.rem > 0; ++i, xcb_screen_next(&screens))
    if (i == screen_number) return screens.data->root;
  return std::nullopt;
}

// The atom of that name if some client has made it already, else XCB_ATOM_NONE.
xcb_atom_t existing_atom(xcb_connection_t* connection, const char* name) {
  ReplyPtr<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(
          connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The first 32-bit value of a window property, when it has one of that type.
std::optional<std::uint32_t> first_value(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                         xcb_atom_t type) {
  ReplyPtr<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1), nullptr),
      &std::free);
  if (!reply || reply->format != 32 || reply->type != type || xcb_get_property_value_length(reply.get()) < 4)
    return std::nullopt;
  return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

}  // namespace

struct X11Foreground::Connection {
  std::string display;
  ConnectionPtr connection;
  xcb_window_t root = XCB_WINDOW_NONE;
  xcb_atom_t active_window = XCB_ATOM_NONE;
  xcb_atom_t wm_pid = XCB_ATOM_NONE;
};

X11Foreground::X11Foreground() = default;
X11Foreground::~X11Foreground() = default;

std::uint32_t X11Foreground::foreground_pid() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    connection_.reset();
    return 0;
  }
  // A connection that broke since the last query is seen to be broken only by using it: then
  // it is opened again and asked once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (connection_ && (connection_->display != display || xcb_connection_has_error(connection_->connection.get())))
      connection_.reset();
    if (!connection_) {
      int screen_number = 0;
      ConnectionPtr opened(xcb_connect(display, &screen_number));
      if (!opened || xcb_connection_has_error(opened.get())) return 0;
      const auto root = root_window(opened.get(), screen_number);
      if (!root) return 0;
      connection_ = std::make_unique<Connection>(Connection{display, std::move(opened), *root});
    }
    auto* c = connection_->connection.get();
    // The atoms exist once a window manager has made them, which may be after we connected.
    if (connection_->active_window == XCB_ATOM_NONE)
      connection_->active_window = existing_atom(c, "_NET_ACTIVE_WINDOW");
    if (connection_->wm_pid == XCB_ATOM_NONE) connection_->wm_pid = existing_atom(c, "_NET_WM_PID");

    std::uint32_t pid = 0;
    if (connection_->active_window != XCB_ATOM_NONE && connection_->wm_pid != XCB_ATOM_NONE) {
      const auto active = first_value(c, connection_->root, connection_->active_window, XCB_ATOM_WINDOW);
      if (active && *active != XCB_WINDOW_NONE)
        pid = first_value(c, *active, connection_->wm_pid, XCB_ATOM_CARDINAL).value_or(0);
    }
    // Nothing is selected, but the server still sends some events to every client (keyboard
    // mapping changes): drop them so that they do not pile up over the session.
    while (auto* event = xcb_poll_for_event(c)) std::free(event);
    if (!xcb_connection_has_error(c)) return pid;
  }
  connection_.reset();
  return 0;
}

}  // namespace obrin::linux_desktop
