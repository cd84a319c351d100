#include "platform/linux/foreground.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/wait_until.h"

namespace obrin::linux_desktop {
namespace {

using game::test::ChildProcess;
using test_support::wait_until;

// A private X server, stopped with the test. Without a display number it picks a free one.
class PrivateXServer {
 public:
  explicit PrivateXServer(const std::string& wanted_display = "") {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string write_end = std::to_string(fds[1]);
    std::vector<std::string> arguments{"Xvfb"};
    if (!wanted_display.empty()) arguments.push_back(wanted_display);
    for (const char* argument : {"-displayfd", write_end.c_str(), "-nolisten", "tcp", "-screen", "0", "320x200x24"})
      arguments.emplace_back(argument);
    server_ = std::make_unique<ChildProcess>("/usr/bin/Xvfb", arguments);
    close(fds[1]);
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pollfd wait{fds[0], POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline && !number.ends_with('\n')) {
      if (poll(&wait, 1, 200) <= 0) continue;
      char c;
      if (read(fds[0], &c, 1) != 1) break;
      number += c;
    }
    close(fds[0]);
    if (number.ends_with('\n')) display_ = ":" + number.substr(0, number.size() - 1);
  }

  const std::string& display() const { return display_; }
  pid_t pid() const { return server_ ? server_->pid() : -1; }
  // Ends the server as a session's end would, so that it frees its display number.
  void stop() {
    if (server_) server_->terminate_and_reap();
  }

  // The sockets the server holds open: its listening ones and one per client connection.
  std::set<std::string> sockets() const {
    std::set<std::string> found;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid()) + "/fd", error)) {
      const auto target = std::filesystem::read_symlink(fd.path(), error).string();
      if (target.starts_with("socket:")) found.insert(target);
    }
    return found;
  }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
};

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  auto* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return value;
}

void set_cardinal(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                  std::uint32_t value) {
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 32, 1, &value);
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));  // round trip
}

// A test's own client of the server: it plays the window manager.
class XClient {
 public:
  explicit XClient(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr), xcb_disconnect) {}
  bool ok() const { return xcb_connection_has_error(connection_.get()) == 0; }
  xcb_connection_t* get() const { return connection_.get(); }
  xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(get())).data->root; }

  xcb_window_t make_window() const {
    const auto window = xcb_generate_id(get());
    xcb_create_window(get(), XCB_COPY_FROM_PARENT, window, root(), 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    return window;
  }
  void set_active(xcb_window_t window) const {
    set_cardinal(get(), root(), atom(get(), "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, window);
  }
  void set_pid(xcb_window_t window, std::uint32_t pid) const {
    set_cardinal(get(), window, atom(get(), "_NET_WM_PID"), XCB_ATOM_CARDINAL, pid);
  }

 private:
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection_;
};

TEST(X11Foreground, IsZeroWithoutADisplay) {
  X11Foreground foreground;
  unsetenv("DISPLAY");
  EXPECT_EQ(foreground.foreground_pid(), 0u);
  setenv("DISPLAY", ":4711", 1);  // no such server
  EXPECT_EQ(foreground.foreground_pid(), 0u);
  unsetenv("DISPLAY");
}

TEST(X11Foreground, ReadsThePidOfTheActiveWindow) {
  if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  PrivateXServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.display().c_str(), 1);
  X11Foreground foreground;

  // No window manager has made the atoms yet; they come after the first query.
  EXPECT_EQ(foreground.foreground_pid(), 0u);

  XClient wm(server.display());
  ASSERT_TRUE(wm.ok());
  const auto game_window = wm.make_window();
  wm.set_active(game_window);
  EXPECT_EQ(foreground.foreground_pid(), 0u) << "window without _NET_WM_PID";

  wm.set_pid(game_window, 4321);
  EXPECT_EQ(foreground.foreground_pid(), 4321u);

  // The active window closed between the two queries: an X error, answered with 0, and the
  // connection stays usable.
  xcb_destroy_window(wm.get(), game_window);
  std::free(xcb_get_input_focus_reply(wm.get(), xcb_get_input_focus(wm.get()), nullptr));
  EXPECT_EQ(foreground.foreground_pid(), 0u);
  const auto next_window = wm.make_window();
  wm.set_pid(next_window, 99);
  wm.set_active(next_window);
  EXPECT_EQ(foreground.foreground_pid(), 99u);

  wm.set_active(XCB_WINDOW_NONE);
  EXPECT_EQ(foreground.foreground_pid(), 0u);
  unsetenv("DISPLAY");
}

// Each scan asks once; the connection is opened at the first query and kept, and when the
// server goes away and another takes its display, the next query opens a new one.
TEST(X11Foreground, KeepsOneConnectionAndOpensItAgainWhenItBreaks) {
  if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  auto first = std::make_unique<PrivateXServer>();
  ASSERT_FALSE(first->display().empty()) << "Xvfb did not start";
  const std::string display = first->display();
  setenv("DISPLAY", display.c_str(), 1);
  X11Foreground foreground;

  const auto before = first->sockets();
  EXPECT_EQ(foreground.foreground_pid(), 0u);
  std::set<std::string> ours;
  ASSERT_TRUE(wait_until([&] {
    ours.clear();
    for (const auto& socket : first->sockets())
      if (!before.contains(socket)) ours.insert(socket);
    return ours.size() == 1;
  })) << "the server does not hold exactly one connection of ours after the first query";
  const auto after_first = first->sockets();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(foreground.foreground_pid(), 0u);
  EXPECT_EQ(first->sockets(), after_first) << "later queries opened or closed connections";

  first->stop();
  first.reset();
  PrivateXServer second(display);
  ASSERT_EQ(second.display(), display) << "Xvfb did not start again on " << display;
  XClient wm(display);
  ASSERT_TRUE(wm.ok());
  const auto window = wm.make_window();
  wm.set_pid(window, 777);
  wm.set_active(window);
  // The old connection is found broken by this query, which opens a new one and answers.
  EXPECT_EQ(foreground.foreground_pid(), 777u);
  EXPECT_EQ(foreground.foreground_pid(), 777u);

  second.stop();
  EXPECT_EQ(foreground.foreground_pid(), 0u);
  unsetenv("DISPLAY");
}

}  // namespace
}  // namespace obrin::linux_desktop
