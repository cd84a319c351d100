#include "platform/linux/x11_foreground.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace obrin {
namespace {

// XCB rather than Xlib: Xlib reports a protocol error (such as a window that closed between
// the two queries) through one process-wide handler, which GTK owns on the event-loop thread
// and whose default ends the program. XCB returns the error with the reply.
struct ConnectionCloser {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

std::optional<xcb_window_t> root_window(xcb_connection_t* connection, int screen_number) {
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; screens.rem > 0; ++i, xcb_screen_next(&screens))
    if (i == screen_number) return screens.data->root;
  return std::nullopt;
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

std::uint32_t x11_foreground_pid() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return 0;
  int screen_number = 0;
  Connection connection(xcb_connect(display, &screen_number));
  if (!connection || xcb_connection_has_error(connection.get())) return 0;
  const auto root = root_window(connection.get(), screen_number);
  if (!root) return 0;

  auto active_cookie = xcb_intern_atom(connection.get(), 1, 18, "_NET_ACTIVE_WINDOW");
  auto pid_cookie = xcb_intern_atom(connection.get(), 1, 11, "_NET_WM_PID");
  ReplyPtr<xcb_intern_atom_reply_t> active_atom(xcb_intern_atom_reply(connection.get(), active_cookie, nullptr),
                                                &std::free);
  ReplyPtr<xcb_intern_atom_reply_t> pid_atom(xcb_intern_atom_reply(connection.get(), pid_cookie, nullptr), &std::free);
  if (!active_atom || !pid_atom || active_atom->atom == XCB_ATOM_NONE || pid_atom->atom == XCB_ATOM_NONE) return 0;

  const auto active = first_value(connection.get(), *root, active_atom->atom, XCB_ATOM_WINDOW);
  if (!active || *active == XCB_WINDOW_NONE) return 0;
  return first_value(connection.get(), *active, pid_atom->atom, XCB_ATOM_CARDINAL).value_or(0);
}

}  // namespace obrin
