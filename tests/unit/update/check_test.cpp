// The update check against an HTTPS update server on loopback, with the shell, the tray item and
// the message boxes as fakes: every outcome of a check, the two slots, the rename on the event
// loop, the prompt and its host commands.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "common/page_assets.h"
#include "support/fake_shell.h"
#include "support/files.h"
#include "support/standin_script.h"
#include "support/wait_until.h"
#include "tools.h"
#include "update/update_check.h"
#include "update/update_window.h"
#include "update/updater.h"

namespace obrin::update {
namespace {

using test_support::FakeMenuItem;
using test_support::FakeShell;

using test_support::wait_until;

// A Debian package's first bytes, then filler.
std::string fake_package(std::size_t size = 4096) {
  std::string bytes = "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n";
  bytes.resize(size, 'x');
  return bytes;
}

// The update server: a manifest offering `offered`, and the package signed for it.
struct UpdateServer {
  obrin::test::HttpsServer server;
  obrin::test::MinisignKey key = obrin::test::make_minisign_key("update");
  std::atomic<int> manifest_status{200};
  std::atomic<int> package_status{200};
  std::atomic<int> manifest_requests{0}, package_requests{0};
  std::string offered = "0.2.0";
  std::string notes = "Новое:\n- \"кавычки\"";
  std::string package = fake_package();
  std::string served_package = package;  // what the server hands out (a tampered copy, say)
  std::string signature;
  std::string manifest_override;

  UpdateServer() {
    const auto file = obrin::test::fresh_folder("package") / "package.deb";
    obrin::test::write_file(file, package);
    signature = obrin::test::base64(obrin::test::minisign_sign(key, file, "timestamp:1\tversion:" + offered));
    server.routes().Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      ++manifest_requests;
      res.status = manifest_status;
      if (res.status == 204) return;
      if (!manifest_override.empty()) return res.set_content(manifest_override, "application/json");
      nlohmann_like_manifest(res);
    });
    server.routes().Get("/package.deb", [this](const httplib::Request&, httplib::Response& res) {
      ++package_requests;
      res.status = package_status;
      if (res.status == 200) res.set_content(served_package, "application/octet-stream");
    });
    server.start();
  }

  void nlohmann_like_manifest(httplib::Response& res) {
    res.set_content("{\"version\":\"v" + offered + "\",\"notes\":" + json(notes) +
                        ",\"platforms\":{\"linux-x86_64\":{\"url\":\"" + server.base_url() +
                        "/package.deb\",\"signature\":\"" + signature + "\"}}}",
                    "application/json");
  }

  static std::string json(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      if (c == '\n') {
        out += "\\n";
        continue;
      }
      out += c;
    }
    return out + "\"";
  }

  UpdaterSettings settings() const {
    UpdaterSettings s;
    s.client_update_url = server.base_url() + "/latest.json";
    s.context.target = Target{"linux", "x86_64", InstallerKind::deb};
    s.context.install.pubkey = key.pubkey_setting();
    s.context.install.product_name = "OBRIN";
    s.context.http.ca_bundle = obrin::test::test_certificate().cert.string();
    s.context.install.privilege_command = "/nonexistent/privilege";
    s.context.install.install_helper = "/usr/libexec/obrin/obrin-install-update";
    s.context.install.restart_program = "/bin/true";
    return s;
  }
};

struct Program {
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  AppHandle app{shell, AppIdentity{"OBRIN", "0.1.3", "chat.obrin.client"}};
  std::shared_ptr<MenuItem> item;
  std::shared_ptr<const Updater> updater;

  explicit Program(UpdaterSettings settings, bool with_item = true) {
    app.manage(std::make_shared<UpdateState>());  // registered empty at start, as the program does
    updater = install_updater(app, *shell, *shell, std::move(settings));
    if (with_item) item = create_update_menu_item(app, *shell).value();
  }
  UpdateState& state() const { return app.state<UpdateState>(); }
  bool pending() const {
    std::lock_guard hold(state().pending_lock);
    return state().pending.has_value();
  }
  std::vector<std::string> messages() const { return shell->read(shell->messages); }
  std::size_t windows_created() const { return shell->read(shell->created).size(); }
};

TEST(UpdateMenuItem, IsThePlainItemUpdateAndStaysInTheTraySlot) {
  UpdateServer server;
  Program program(server.settings(), false);
  auto item = create_update_menu_item(program.app, *program.shell);
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ((*item)->id(), "update");
  EXPECT_EQ((*item)->kind(), MenuItemKind::plain);
  EXPECT_EQ((*item)->text(), "Проверить обновления");
  EXPECT_TRUE((*item)->enabled());
  EXPECT_EQ(program.state().tray_item, *item);

  program.shell->fail_menu_items = true;
  EXPECT_FALSE(create_update_menu_item(program.app, *program.shell));
  EXPECT_EQ(program.state().tray_item, *item) << "a failure leaves the slot alone";
}

TEST(UpdateManifestUrl, OnlyAnAbsoluteUrl) {
  const std::pair<std::string, bool> cases[] = {{"https://obrin.app/download/latest.json", true},
                                                {"", false},
                                                {"not a url", false},
                                                {"/download/latest.json", false}};
  for (const auto& [text, usable] : cases) {
    UpdaterSettings settings;
    settings.client_update_url = text;
    Program program(settings, false);
    EXPECT_EQ(update_manifest_url(*program.updater).has_value(), usable) << text;
  }
}

struct Outcome {
  std::string name;
  std::function<void(UpdateServer&)> arrange;
  bool manual;
  std::string error;    // "" for success
  std::string message;  // the message box of a manual check, "" for none
  bool downloads;
};

TEST(CheckForUpdates, OutcomesLeaveNoStateUnlessAnUpdateIsVerified) {
  const std::string latest = "OBRIN: У вас последняя версия OBRIN (0.1.3).";
  const Outcome cases[] = {
      {"equal version, manual",
       [](UpdateServer& s) {
         s.offered = "0.1.3";
         s.manifest_override = "{\"version\":\"0.1.3\",\"url\":\"https://x.example/a\",\"signature\":\"s\"}";
       },
       true, "", latest, false},
      {"older version, automatic",
       [](UpdateServer& s) {
         s.manifest_override = "{\"version\":\"0.1.0\",\"url\":\"https://x.example/a\",\"signature\":\"s\"}";
       },
       false, "", "", false},
      {"status 204, manual", [](UpdateServer& s) { s.manifest_status = 204; }, true, "", latest, false},
      {"manifest 404", [](UpdateServer& s) { s.manifest_status = 404; }, true,
       "Could not fetch a valid release JSON from the remote", "", false},
      {"installer 404", [](UpdateServer& s) { s.package_status = 404; }, true,
       "Download request failed with status: 404 Not Found", "", true},
      {"tampered installer", [](UpdateServer& s) { s.served_package[100] ^= 1; }, false,
       "The signature verification failed", "", true},
      {"manifest over 1 MiB",
       [](UpdateServer& s) {
         s.manifest_override = "{\"version\":\"0.2.0\",\"notes\":\"" + std::string(1 << 20, 'n') + "\"}";
       },
       false, "is larger than the limit of 1 MiB", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateServer server;
    c.arrange(server);
    Program program(server.settings());
    auto done = check_for_updates(program.app, *program.updater, c.manual);
    if (c.error.empty()) {
      EXPECT_TRUE(done) << done.error();
    } else {
      ASSERT_FALSE(done);
      EXPECT_NE(done.error().find(c.error), std::string::npos) << done.error();
    }
    EXPECT_EQ(program.messages(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    EXPECT_EQ(server.package_requests > 0, c.downloads);
    EXPECT_FALSE(program.pending());
    EXPECT_EQ(program.item->text(), "Проверить обновления");
    EXPECT_EQ(program.windows_created(), 0u);
  }
}

TEST(CheckForUpdates, AVerifiedUpdateRenamesTheItemOnTheLoopKeepsTheBytesAndOpensThePrompt) {
  UpdateServer server;
  Program program(server.settings());
  auto done = check_for_updates(program.app, *program.updater, false);
  ASSERT_TRUE(done) << done.error();

  EXPECT_EQ(program.item->text(), "Установить обновление 0.2.0");
  EXPECT_EQ(static_cast<FakeMenuItem&>(*program.item).renamed_on, program.shell->loop_thread());
  {
    std::lock_guard hold(program.state().pending_lock);
    ASSERT_TRUE(program.state().pending);
    const auto& pending = *program.state().pending;
    EXPECT_EQ(pending.release.version, "0.2.0");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pending.installer.data()), pending.installer.size()),
              server.package);
  }
  ASSERT_EQ(program.windows_created(), 1u);
  const auto prompt = program.shell->read(program.shell->created)[0];
  EXPECT_EQ(prompt->spec.label, "update");
  EXPECT_EQ(prompt->spec.page_scripts,
            std::vector<std::string>{"window.__OBRIN_UPDATE__ = {\"current\":\"0.1.3\",\"notes\":\"Новое:\\n- "
                                     "\\\"кавычки\\\"\",\"version\":\"0.2.0\"};"});
  EXPECT_EQ(prompt->calls(), (std::vector<std::string>{"show", "focus"}));

  // Pending: an automatic check goes nowhere, a manual one only brings the prompt forward.
  const int asked = server.manifest_requests;
  ASSERT_TRUE(check_for_updates(program.app, *program.updater, false));
  ASSERT_TRUE(check_for_updates(program.app, *program.updater, true));
  EXPECT_EQ(server.manifest_requests, asked);
  EXPECT_EQ(program.windows_created(), 1u);
  EXPECT_EQ(prompt->calls(), (std::vector<std::string>{"show", "focus", "show", "focus"}));
  EXPECT_EQ(prompt->spec.page_scripts.size(), 1u) << "an open prompt keeps its record";
}

TEST(CheckForUpdates, WithoutAnItemTheUpdateIsStillKept) {
  UpdateServer server;
  Program program(server.settings(), false);
  ASSERT_TRUE(check_for_updates(program.app, *program.updater, false));
  EXPECT_TRUE(program.pending());
}

TEST(CheckForUpdates, WithoutAnAddressAManualCheckSaysSo) {
  UpdaterSettings settings;
  Program program(settings);
  ASSERT_TRUE(check_for_updates(program.app, *program.updater, false));
  EXPECT_TRUE(program.messages().empty());
  ASSERT_TRUE(check_for_updates(program.app, *program.updater, true));
  EXPECT_EQ(program.messages(),
            std::vector<std::string>{"OBRIN: Адрес обновлений не задан при сборке (CLIENT_UPDATE_URL в chat.env)."});
  EXPECT_TRUE(program.shell->read(program.shell->message_on_loop));
}

TEST(ManualCheck, AFailureIsShownInAMessageBox) {
  UpdateServer server;
  server.manifest_status = 404;
  Program program(server.settings());
  start_manual_update_check(program.app, program.updater);
  ASSERT_TRUE(wait_until([&] { return !program.messages().empty(); }));
  EXPECT_EQ(program.messages(), std::vector<std::string>{
                                    "OBRIN: Не удалось проверить обновления: Could not fetch a valid release JSON from "
                                    "the remote"});
}

TEST(ManualCheck, TwoAtOnceBothFinishWithOnePrompt) {
  UpdateServer server;
  Program program(server.settings());
  std::thread a([&] { EXPECT_TRUE(check_for_updates(program.app, *program.updater, true)); });
  std::thread b([&] { EXPECT_TRUE(check_for_updates(program.app, *program.updater, true)); });
  a.join();
  b.join();
  EXPECT_TRUE(program.pending());
  EXPECT_EQ(program.windows_created(), 1u);
  EXPECT_TRUE(program.messages().empty());
}

// The window is made for the page it shows: the page is carried in the program, and the
// window's title and background are the page's own, so that nothing flashes in another colour
// or under another name while the page loads.
TEST(UpdatePrompt, TheWindowMatchesItsPage) {
  const WindowSpec spec = update_window_spec("script");
  const auto page = find_page_asset(spec.start_asset);
  ASSERT_TRUE(page) << spec.start_asset;
  const std::string html(page->content);
  EXPECT_NE(html.find("<title>" + spec.title + "</title>"), std::string::npos) << spec.title;
  char background[8];
  std::snprintf(background, sizeof background, "#%02x%02x%02x", spec.background.red, spec.background.green,
                spec.background.blue);
  const std::size_t body = html.find("  body {");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(html.find("background: ", body), html.find(std::string("background: ") + background + ";", body))
      << "the page's own background is not " << background;
  EXPECT_EQ(spec.background.alpha, 0xff) << "the page is opaque";
}

TEST(UpdatePrompt, RecordText) {
  PendingUpdate update;
  update.release.version = "1.0.0-rc.1+b.2";
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, R"(window.__OBRIN_UPDATE__ = {"current":"0.1.3","notes":"","version":"1.0.0-rc.1+b.2"};)"},
      {"", R"(window.__OBRIN_UPDATE__ = {"current":"0.1.3","notes":"","version":"1.0.0-rc.1+b.2"};)"},
      {"a\\b\t\x01</script>ё",
       "window.__OBRIN_UPDATE__ = "
       "{\"current\":\"0.1.3\",\"notes\":\"a\\\\b\\t\\u0001</script>ё\",\"version\":\"1.0.0-rc.1+b.2\"};"},
  };
  for (const auto& [notes, script] : cases) {
    update.release.notes = notes;
    EXPECT_EQ(update_record_script("v0.1.3", update), script);
  }
}

TEST(UpdatePrompt, LaterClosesTheWindowAndTheItemOpensItAgain) {
  UpdateServer server;
  Program program(server.settings());
  ASSERT_TRUE(check_for_updates(program.app, *program.updater, false));
  auto prompt = program.app.window("update");
  ASSERT_TRUE(prompt);

  EXPECT_TRUE(program.shell->call_command("update_later", prompt));
  EXPECT_FALSE(program.app.window("update"));
  EXPECT_TRUE(program.pending());
  EXPECT_EQ(program.item->text(), "Установить обновление 0.2.0");
  EXPECT_FALSE(program.shell->call_command("update_later", nullptr)) << "a page without a window of its own";

  ASSERT_TRUE(check_for_updates(program.app, *program.updater, true));
  EXPECT_TRUE(program.app.window("update"));
  EXPECT_EQ(program.windows_created(), 2u);
}

TEST(UpdatePrompt, InstallWithoutAPendingUpdateDoesNothing) {
  UpdateServer server;
  Program program(server.settings());
  EXPECT_TRUE(program.shell->call_command("update_install", nullptr));
  EXPECT_TRUE(program.shell->read(program.shell->exit_codes).empty());
  EXPECT_EQ(program.shell->read(program.shell->cleanups), 0);
}

TEST(UpdatePrompt, AFailedInstallClosesThePromptAndSaysWhyTheUpdateStays) {
  UpdateServer server;
  Program program(server.settings());  // its privilege command does not exist
  ASSERT_TRUE(check_for_updates(program.app, *program.updater, false));
  ASSERT_TRUE(program.app.window("update"));

  EXPECT_TRUE(program.shell->call_command("update_install", program.app.window("update")));
  ASSERT_TRUE(wait_until([&] { return !program.messages().empty(); }));
  EXPECT_EQ(program.messages(),
            std::vector<std::string>{"OBRIN: Не удалось установить обновление: the privilege "
                                     "command /nonexistent/privilege cannot be run: No such file or "
                                     "directory"});
  EXPECT_FALSE(program.app.window("update"));
  EXPECT_TRUE(program.pending());
  EXPECT_TRUE(program.shell->read(program.shell->exit_codes).empty());
  EXPECT_EQ(program.shell->read(program.shell->cleanups), 0) << "the tray stays for another try";
}

// The prompt shows its own page and nothing else: a file dropped on it or a link would otherwise
// replace the page in a window whose pages may call host commands.
TEST(UpdatePrompt, ShowsOnlyItsOwnPageOpensNothingAndAsksForNothing) {
  const WindowSpec spec = update_window_spec("script");
  EXPECT_TRUE(spec.host_commands);
  ASSERT_TRUE(spec.navigation_policy && spec.new_window_policy && spec.permission_policy);
  const std::pair<const char*, bool> addresses[] = {
      {"obrin://localhost/update.html", true},    {"obrin://localhost/index.html", false},
      {"obrin://localhost/update.html#x", false}, {"file:///home/u/update.html", false},
      {"https://chat.example/", false},           {"about:blank", false},
  };
  for (const auto& [address, allowed] : addresses) EXPECT_EQ(spec.navigation_policy(address), allowed) << address;
  EXPECT_FALSE(spec.new_window_policy("https://chat.example/"));
  for (PermissionKind kind : {PermissionKind::microphone, PermissionKind::notifications, PermissionKind::other})
    EXPECT_EQ(spec.permission_policy(kind, std::nullopt), PermissionAnswer::deny);
}

// A page that asks again and again while the first installation runs starts one helper.
TEST(UpdatePrompt, ABurstOfInstallsStartsOneHelperAndAFailureAllowsAnotherTry) {
  UpdateServer server;
  const auto folder = obrin::test::fresh_folder("privilege");
  const auto privilege = folder / "privilege";
  const auto release = folder / "release";
  // Counts its runs, then waits until the test lets it end, refused (as a dismissed dialog).
  obrin::test::write_file(privilege, "#!/bin/sh\necho run >> \"" + (folder / "runs").string() + "\"\n" +
                                         test_support::shell_wait_for_file(release) + "\nexit 126\n");
  std::filesystem::permissions(privilege, std::filesystem::perms::owner_all);
  UpdaterSettings settings = server.settings();
  settings.context.install.privilege_command = privilege;
  Program program(settings);
  ASSERT_TRUE(check_for_updates(program.app, *program.updater, false));
  const auto runs = [&] {
    // Not there yet reads as no run yet: the stand-in makes the file when it starts.
    const auto text = test_support::read_file(folder / "runs");
    return std::count(text.begin(), text.end(), '\n');
  };

  for (int i = 0; i < 20; ++i) EXPECT_TRUE(program.shell->call_command("update_install", program.app.window("update")));
  // The file exists a moment before its line is written: wait for the line.
  ASSERT_TRUE(wait_until([&] { return runs() >= 1; }));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(program.shell->call_command("update_install", nullptr));
  EXPECT_EQ(runs(), 1);

  obrin::test::write_file(release, "");
  ASSERT_TRUE(wait_until([&] { return !program.messages().empty(); }));
  EXPECT_EQ(
      program.messages(),
      std::vector<std::string>{"OBRIN: Не удалось установить обновление: пароль администратора не введён, установка "
                               "отменена"});
  EXPECT_TRUE(program.pending());
  EXPECT_TRUE(program.shell->read(program.shell->exit_codes).empty());

  // The update stays pending, and the user may try again.
  EXPECT_TRUE(program.shell->call_command("update_install", nullptr));
  ASSERT_TRUE(wait_until([&] { return runs() == 2; }));
  ASSERT_TRUE(wait_until([&] { return program.messages().size() == 2; }));
}

}  // namespace
}  // namespace obrin::update
