/*
 * Checks that x11_foreground_pid follows _NET_ACTIVE_WINDOW on the root window to that window's
 * _NET_WM_PID, and answers 0 whenever a step of this fails. The function finds its server through
 * DISPLAY, so the tests point that variable at a private Xvfb and play the window manager over a
 * connection of their own. Each change is followed by a round trip, so that the server has carried
 * it out before the function asks.
 */
#include "platform/linux/x11_foreground.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>

#include "child_process.h"

namespace obrin {
namespace {

using game::test::ChildProcess;

// A private X server on a display number it picks itself, stopped with the test.
class PrivateXServer {
 public:
  // On any failure display_ stays empty, which the test checks before it uses the server.
  PrivateXServer() {
    int fds[2];
    // Plain pipe without O_CLOEXEC: Xvfb has to inherit the write end, whose number stands on its
    // command line.
    if (pipe(fds) != 0) return;
    const std::string write_end = std::to_string(fds[1]);
    server_ = std::make_unique<ChildProcess>("/usr/bin/Xvfb",
                                             std::vector<std::string>{"Xvfb", "-displayfd", write_end, "-nolisten",
                                                                      "tcp", "-screen", "0", "320x200x24"});
    // With the parent's copy closed, the read below meets the end of the pipe if Xvfb exits early.
    close(fds[1]);
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pollfd wait{fds[0], POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline && !number.ends_with('\n')) {
      // Waits in steps of 200 ms so that the deadline is looked at again while nothing arrives.
      if (poll(&wait, 1, 200) <= 0) continue;
      char c;
      if (read(fds[0], &c, 1) != 1) break;
      number += c;
    }
    close(fds[0]);
    // The line break proves that the number is complete: "12\n" becomes ":12", while a "1" cut off
    // by the deadline is dropped.
    if (number.ends_with('\n')) display_ = ":" + number.substr(0, number.size() - 1);
  }

  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
};

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  // The 0 asks the server to create the atom if it is unknown; on a fresh server without a window
  // manager nobody may have done so yet.
  auto* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return value;
}

void set_cardinal(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                  std::uint32_t value) {
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 32, 1, &value);
  // The property change is only queued by xcb. Waiting for any reply sends it and, as the server
  // handles a connection's requests in order, makes sure it has been done.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));  // round trip
}

TEST(X11Foreground, IsZeroWithoutADisplay) {
  unsetenv("DISPLAY");
  EXPECT_EQ(x11_foreground_pid(), 0u);
  setenv("DISPLAY", ":4711", 1);  // no such server
  EXPECT_EQ(x11_foreground_pid(), 0u);
  unsetenv("DISPLAY");
}

TEST(X11Foreground, ReadsThePidOfTheActiveWindow) {
  if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  PrivateXServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.display().c_str(), 1);

  int screen_number = 0;
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(
      xcb_connect(server.display().c_str(), &screen_number), xcb_disconnect);
  ASSERT_EQ(xcb_connection_has_error(connection.get()), 0);
  auto* c = connection.get();
  const auto root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const auto active = atom(c, "_NET_ACTIVE_WINDOW");
  const auto pid = atom(c, "_NET_WM_PID");

  // No window manager has set anything yet.
  EXPECT_EQ(x11_foreground_pid(), 0u);

  const auto game_window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, game_window, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  set_cardinal(c, root, active, XCB_ATOM_WINDOW, game_window);
  EXPECT_EQ(x11_foreground_pid(), 0u) << "window without _NET_WM_PID";

  set_cardinal(c, game_window, pid, XCB_ATOM_CARDINAL, 4321);
  EXPECT_EQ(x11_foreground_pid(), 4321u);

  // The active window closed between the two queries: an X error, answered with 0.
  xcb_destroy_window(c, game_window);
  // The same round trip as in set_cardinal: the window must be gone before the query, while the
  // root property still names it.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  EXPECT_EQ(x11_foreground_pid(), 0u);

  set_cardinal(c, root, active, XCB_ATOM_WINDOW, XCB_WINDOW_NONE);
  EXPECT_EQ(x11_foreground_pid(), 0u);
  unsetenv("DISPLAY");
}

}  // namespace
}  // namespace obrin
