// On Linux the menu is read as a panel reads it: over a private session bus (a bus daemon of the
// test's own, ended with the test process), GetLayout of the exported menu and its Event
// "clicked". The program's side runs on this thread's main context, which the test turns while
// it waits for an answer.
#include "contract/tray_backend.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/tray.h"
#include "support/isolated_home.h"

namespace obrin::contract {
namespace {

// The bus daemon: one for the test process, since the program's connection to the session bus
// is one for the process too. It ends with the process (its parent-death signal) or at exit.
class PrivateBus {
 public:
  PrivateBus() {
    int out[2];
    if (::pipe(out) != 0) return;
    const std::string address = "unix:path=" + (obrin::test::isolated_home() / "session-bus").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      // Its complaints about limits a test process may not raise are no test's business.
      if (int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0) ::dup2(quiet, STDERR_FILENO);
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
               ("--address=" + address).c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // The daemon prints its address once it listens.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.empty()) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
    address_ = line;
  }
  ~PrivateBus() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

const PrivateBus& private_bus() {
  static PrivateBus bus;
  return bus;
}

// Started before the first test, so that it counts as the program's, not as a process the first
// test left behind (support/process_guard.cpp ends those).
struct BusBeforeTheTests : testing::Environment {
  void SetUp() override { private_bus(); }
};
[[maybe_unused]] testing::Environment* const bus_before_the_tests =
    testing::AddGlobalTestEnvironment(new BusBeforeTheTests);

class LinuxTrayMakers final : public TrayFactory {
 public:
  Result<std::shared_ptr<MenuItem>> create_menu_item(MenuItemSpec spec) override {
    return linux_desktop::make_tray_menu_item(std::move(spec));
  }
  Result<std::shared_ptr<TrayIcon>> create_tray_icon(TraySpec spec) override {
    return linux_desktop::make_tray_icon(std::move(spec));
  }
};

// Calls a method of the program's menu from a connection of the panel's own, turning this
// thread's main context (where the program answers) until the answer comes.
GVariant* call_menu(GDBusConnection* panel, const std::string& program, const char* method, GVariant* arguments) {
  struct Answer {
    bool done = false;
    GVariant* value = nullptr;
  } answer;
  g_dbus_connection_call(
      panel, program.c_str(), "/MenuBar", "com.canonical.dbusmenu", method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE,
      10000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* reply = static_cast<Answer*>(data);
        reply->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        reply->done = true;
      },
      &answer);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!answer.done && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  // What the program queued while answering (the click's handlers) runs now.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return answer.value;
}

class StatusItemTray final : public TrayUnderTest {
 public:
  StatusItemTray() {
    const auto& bus = private_bus();
    if (bus.address().empty()) return;
    panel_ =
        g_dbus_connection_new_for_address_sync(bus.address().c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
  }
  ~StatusItemTray() override {
    if (icon_) icon_->remove();
    icon_.reset();
    if (panel_) g_object_unref(panel_);
  }

  TrayFactory& factory() override { return factory_; }

  Result<void> show(TraySpec spec) override {
    if (!panel_) return fail("no private session bus");
    auto icon = factory_.create_tray_icon(std::move(spec));
    if (!icon) return fail(icon.error());
    icon_ = *icon;
    GDBusConnection* program = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    program_ = g_dbus_connection_get_unique_name(program);
    // The daemon ends before the process does: that must not end the test process.
    g_dbus_connection_set_exit_on_close(program, FALSE);
    g_object_unref(program);
    return {};
  }

  std::optional<std::vector<MenuRecord>> menu() override {
    // The menu server puts its object on the bus once it has its connection, a little after
    // the icon is made: until then the call finds nothing to answer it.
    GVariant* layout = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(layout = call_menu(panel_, program_, "GetLayout",
                                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0))))) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      g_main_context_iteration(nullptr, FALSE);
    }
    std::vector<MenuRecord> records;
    ids_.clear();
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* properties = nullptr;
      g_variant_get_child(child, 0, "i", &id);
      properties = g_variant_get_child_value(child, 1);
      GVariantDict dict;
      g_variant_dict_init(&dict, properties);
      MenuRecord record;
      const char* text = nullptr;
      record.separator = g_variant_dict_lookup(&dict, "type", "&s", &text) && std::string(text) == "separator";
      if (!record.separator) {
        if (g_variant_dict_lookup(&dict, "label", "&s", &text)) record.text = text;
        gboolean enabled = TRUE;
        g_variant_dict_lookup(&dict, "enabled", "b", &enabled);  // absent: the default, enabled
        record.enabled = enabled;
        gint32 state = 0;
        const char* toggle = nullptr;
        if (g_variant_dict_lookup(&dict, "toggle-type", "&s", &toggle) && std::string(toggle) == "checkmark" &&
            g_variant_dict_lookup(&dict, "toggle-state", "i", &state))
          record.ticked = state == 1;
      }
      records.push_back(record);
      ids_.push_back(id);
      g_variant_dict_clear(&dict);
      g_variant_unref(properties);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(layout);
    return records;
  }

  void choose(std::size_t place) override {
    if (ids_.empty()) menu();  // a panel knows the rows' ids from the layout
    // Past the rows: an id the menu never gave out.
    const gint32 id = place < ids_.size() ? ids_[place] : 100000 + static_cast<gint32>(place);
    GVariant* answer =
        call_menu(panel_, program_, "Event", g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (answer) g_variant_unref(answer);
  }

 private:
  LinuxTrayMakers factory_;
  GDBusConnection* panel_ = nullptr;
  std::shared_ptr<TrayIcon> icon_;
  std::string program_;
  std::vector<gint32> ids_;
};

}  // namespace

std::unique_ptr<TrayUnderTest> make_tray_under_test() { return std::make_unique<StatusItemTray>(); }

}  // namespace obrin::contract
