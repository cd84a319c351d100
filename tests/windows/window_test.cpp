// The Win32 half of the web view host under Wine: a window made with an environment that keeps
// its web view back until the test answers, with the stand-in runtime's own objects (linked in:
// Wine has no runtime), and the environment options the program passes.
#include "platform/windows/window.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/windows/dpi.h"
#include "platform/windows/webview2_options.h"
#include "platform/windows/wide_text.h"
#include "standin.h"
#include "support/isolated_home.h"

namespace obrin::windows {
namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // deleted through its own type only
// Takes the request for a web view and keeps it unanswered, as a runtime still starting would,
// until the test answers it.
class SilentEnvironment final : public ICoreWebView2Environment {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The result is already null here, so a caller refused an interface is not left with a stale
    // pointer.
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_ICoreWebView2Environment)) return E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is copied out first, because after the delete the member can no longer be
    // read.
    const ULONG left = --references;
    if (!left) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // The parent is recorded because it is how make() learns the window's handle. The handler is
    // held by a counted pointer, so it outlives this call, and S_OK says only that the request was
    // accepted: the answer comes when a test invokes the handler.
    parents.push_back(parent);
    pending.emplace_back(handler);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR,
                                                      ICoreWebView2WebResourceResponse**) override {
    // The calls these tests do not drive fail openly instead of returning a made-up result.
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                           EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return E_NOTIMPL; }

  std::vector<HWND> parents;
  std::vector<ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>> pending;

 private:
  // Private, so that only the last Release can end the object; one on the stack would not compile.
  ~SilentEnvironment() = default;
  // Starts at 1 for whoever creates the object, which is why make() takes it with Attach.
  ULONG references = 1;
};
#pragma GCC diagnostic pop

// A window together with what its hooks have reported. The hooks keep a plain pointer to this
// struct, so it lives on the heap and must neither move nor be destroyed while the window can
// still call them.
struct Made {
  ComPtr<SilentEnvironment> environment;
  std::shared_ptr<NativeWindow> window;
  // Stays null when the window asked for no web view, so the tests check it before use.
  HWND handle = nullptr;
  int closed = 0;
  // Work handed to the event loop is only collected here; a test runs it by hand when it wants to.
  std::vector<std::function<void()>> posted;
  std::vector<std::pair<NativeWindow*, std::string>> commands;  // the calling window and the command
};

WindowSpec main_spec() {
  WindowSpec spec;
  spec.label = "main";
  spec.start_asset = "index.html";
  spec.title = "OBRIN";
  spec.width = 1280;
  spec.height = 800;
  spec.min_width = 940;
  spec.min_height = 560;
  spec.background = {0x12, 0x10, 0x1a, 255};
  // At least one page script is needed for the case below in which the runtime refuses to register
  // a page script.
  spec.page_scripts = {"window.__OBRIN_SERVER__ = \"https://chat.example/\";"};
  return spec;
}

std::unique_ptr<Made> make(WindowSpec spec = main_spec(), WebViewHooks web_view_hooks = {}) {
  auto made = std::make_unique<Made>();
  made->environment.Attach(new SilentEnvironment());
  WindowHooks hooks;
  hooks.closed = [m = made.get()](NativeWindow&) { ++m->closed; };
  hooks.post = [m = made.get()](std::function<void()> work) { m->posted.push_back(std::move(work)); };
  hooks.host_command = [m = made.get()](const std::shared_ptr<NativeWindow>& window,
                                        const std::string& name) -> Result<void> {
    m->commands.emplace_back(window.get(), name);
    return {};
  };
  auto window = make_webview_window(made->environment, std::move(spec), std::move(hooks), std::move(web_view_hooks));
  EXPECT_TRUE(window) << (window ? "" : window_failure_text(window.error()));
  if (!window) return nullptr;
  made->window = *window;
  EXPECT_EQ(made->environment->parents.size(), 1u) << "the web view is asked for at once";
  if (!made->environment->parents.empty()) made->handle = made->environment->parents.front();
  return made;
}

// The stand-in's record of what the window asked of its web view: a file of the test's own, each
// line's fields split at the tabs (the fields read here have no escapes).
class StandInRecord {
 public:
  explicit StandInRecord(const std::string& name) : path_(obrin::test::isolated_home() / ("window-" + name + ".txt")) {
    std::filesystem::create_directories(path_.parent_path());
    std::filesystem::remove(path_);
    SetEnvironmentVariableW(L"OBRIN_STANDIN_RECORD", path_.c_str());
  }
  ~StandInRecord() {
    SetEnvironmentVariableW(L"OBRIN_STANDIN_RECORD", nullptr);
    for (const auto& line : lines())
      if (line.size() >= 3 && line[0] == "contract")
        ADD_FAILURE() << "the window called " << line[1] << " outside the web view's contract: " << line[2];
  }
  std::vector<std::vector<std::string>> lines() const {
    std::ifstream file(path_, std::ios::binary);
    std::vector<std::vector<std::string>> found;
    std::string line;
    while (std::getline(file, line)) {
      std::vector<std::string> fields;
      std::stringstream split(line);
      std::string field;
      while (std::getline(split, field, '\t')) fields.push_back(field);
      found.push_back(fields);
    }
    return found;
  }
  std::string text() const {
    std::ifstream file(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  // The lines that begin with these fields, each without them.
  std::vector<std::vector<std::string>> find(const std::vector<std::string>& start) const {
    std::vector<std::vector<std::string>> found;
    for (const auto& line : lines())
      if (line.size() >= start.size() && std::equal(start.begin(), start.end(), line.begin()))
        found.emplace_back(line.begin() + static_cast<std::ptrdiff_t>(start.size()), line.end());
    return found;
  }

 private:
  std::filesystem::path path_;
};

// Runs this thread's messages (the stand-in answers from them, later, as the runtime does) until
// done, for at most a few seconds.
bool run_messages_until(const std::function<bool()>& done) {
  const ULONGLONG deadline = GetTickCount64() + 10000;
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

// The environment answers the window's request with a web view of the stand-in runtime.
void give_web_view(Made& made) {
  ASSERT_TRUE(standin::start_in_process());
  auto controller = standin::make_controller(made.handle, standin::make_environment(nullptr, L""));
  made.environment->pending.front()->Invoke(S_OK, controller.Get());
}

TEST(Win32WebViewWindow, StartsHiddenWithTitleSizeAndTheFirstPagesAddress) {
  // Smaller than the main window, so that it fits the tests' screen (the system keeps a window
  // within the screen).
  WindowSpec spec = main_spec();
  spec.width = 800;
  spec.height = 600;
  spec.min_width = 400;
  spec.min_height = 300;
  auto made = make(spec);
  ASSERT_TRUE(made && made->handle);
  EXPECT_FALSE(made->window->is_visible());
  wchar_t title[32] = {};
  GetWindowTextW(made->handle, title, 32);
  EXPECT_EQ(narrow(title), "OBRIN");
  const UINT dpi = window_dpi(made->handle);
  const auto now = made->window->geometry();
  EXPECT_EQ(now.width, static_cast<unsigned>(scale_to_dpi(800, dpi)));
  EXPECT_EQ(now.height, static_cast<unsigned>(scale_to_dpi(600, dpi)));
  EXPECT_TRUE(now.decorated);
  EXPECT_FALSE(now.maximized);
  EXPECT_EQ(made->window->current_url().value(), "obrin://localhost/index.html");

  // Until the web view exists, a navigation only changes the address it will open first.
  made->window->navigate("https://chat.example/");
  EXPECT_EQ(made->window->current_url().value(), "https://chat.example/");
}

TEST(Win32WebViewWindow, ThePromptsKindFixedSizeOnlyCloseOnTopAndCentred) {
  WindowSpec spec;
  spec.label = "update";
  spec.start_asset = "update.html";
  spec.title = "Обновление OBRIN";
  spec.width = 440;
  spec.height = 250;
  spec.resizable = spec.minimizable = spec.maximizable = false;
  spec.always_on_top = true;
  spec.centered = true;
  auto made = make(spec);
  ASSERT_TRUE(made && made->handle);
  const LONG_PTR style = GetWindowLongPtrW(made->handle, GWL_STYLE);
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) << std::hex << style;
  EXPECT_TRUE((style & WS_SYSMENU) && (style & WS_CAPTION) == WS_CAPTION) << "the title bar keeps its close button";
  EXPECT_TRUE(GetWindowLongPtrW(made->handle, GWL_EXSTYLE) & WS_EX_TOPMOST);
  wchar_t title[64] = {};
  GetWindowTextW(made->handle, title, 64);
  EXPECT_EQ(narrow(title), "Обновление OBRIN");

  RECT outer{};
  GetWindowRect(made->handle, &outer);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(made->handle, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  EXPECT_LE(std::abs((outer.left + outer.right) - (work.left + work.right)), 1);
  EXPECT_LE(std::abs((outer.top + outer.bottom) - (work.top + work.bottom)), 1);
  const UINT dpi = window_dpi(made->handle);
  EXPECT_EQ(made->window->geometry().width, static_cast<unsigned>(scale_to_dpi(440, dpi)));
}

TEST(Win32WebViewWindow, KeepsItsMinimumSize) {
  auto made = make();
  ASSERT_TRUE(made && made->handle);
  made->window->resize_to(200, 100);
  const UINT dpi = window_dpi(made->handle);
  const auto now = made->window->geometry();
  EXPECT_GE(now.width, static_cast<unsigned>(scale_to_dpi(940, dpi)));
  EXPECT_GE(now.height, static_cast<unsigned>(scale_to_dpi(560, dpi)));
  made->window->resize_to(1000, 700);
  EXPECT_EQ(made->window->geometry().width, 1000u);
  EXPECT_EQ(made->window->geometry().height, 700u);
}

TEST(Win32WebViewWindow, CloseAsksItsHandlersAndAKeptWindowStays) {
  for (const bool keep : {true, false}) {
    auto made = make();
    ASSERT_TRUE(made && made->handle);
    made->window->show();
    int asked = 0;
    made->window->add_event_handler([&](WindowEvent& event) {
      if (event.kind != WindowEventKind::close_requested) return;
      ++asked;
      event.prevent_close = keep;
    });
    made->window->close();
    EXPECT_EQ(asked, 1) << keep;
    EXPECT_EQ(made->closed, keep ? 0 : 1) << keep;
    EXPECT_EQ(made->window->is_visible(), keep) << keep;
    EXPECT_TRUE(IsWindow(made->handle)) << "released by the shell later, not inside its close";
  }
}

TEST(Win32WebViewWindow, AHiddenWindowMaximisesWhenShown) {
  auto made = make();
  ASSERT_TRUE(made && made->handle);
  made->window->maximize();
  EXPECT_FALSE(made->window->is_visible());
  EXPECT_TRUE(made->window->geometry().maximized);
  made->window->show();
  EXPECT_TRUE(made->window->is_visible());
  EXPECT_TRUE(IsZoomed(made->handle));
}

TEST(Win32WebViewWindow, ScriptsFromOtherThreadsGoThroughTheEventLoop) {
  auto made = make();
  ASSERT_TRUE(made);
  std::thread([&] { made->window->evaluate_script("1 + 1"); }).join();
  ASSERT_EQ(made->posted.size(), 1u);
  made->posted.front()();  // on this thread, with no page yet: nothing to run it in
  EXPECT_EQ(made->posted.size(), 1u);
}

// A window whose web view cannot be made, or whose runtime refuses one of its registrations
// (a page script, a policy's handler, the resource filter that serves our pages), is a failure
// of its creation, never a blank window that stays: the shell waits for it and fails.
TEST(Win32WebViewWindow, AWebViewThatFailsOrRefusesARegistrationFailsTheWindow) {
  // The reason is what the user reads in the fatal error box.
  const struct {
    const char* name;
    const char* refused;  // null: the runtime answers with no web view at all
    WindowFailureReason reason;
  } cases[] = {
      {"no web view", nullptr, WindowFailureReason::web_view_not_created},
      {"a page script", "AddScriptToExecuteOnDocumentCreated", WindowFailureReason::scripts_refused},
      {"the navigation policy", "add_NavigationStarting", WindowFailureReason::handlers_refused},
      {"the new-window policy", "add_NewWindowRequested", WindowFailureReason::handlers_refused},
      {"the permission policy", "add_PermissionRequested", WindowFailureReason::handlers_refused},
      {"the page assets' handler", "add_WebResourceRequested", WindowFailureReason::handlers_refused},
      {"the page assets' filter", "AddWebResourceRequestedFilter", WindowFailureReason::handlers_refused},
      {"the processes' failures", "add_ProcessFailed", WindowFailureReason::handlers_refused},
      {"the host commands", "add_WebMessageReceived", WindowFailureReason::handlers_refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandInRecord record(std::string("refused-") + (c.refused ? c.refused : "none"));
    WindowSpec spec = main_spec();
    spec.host_commands = true;
    auto made = make(spec);
    ASSERT_TRUE(made && made->handle && !made->environment->pending.empty());
    EXPECT_EQ(web_view_status(*made->window).progress, WebViewProgress::pending);
    if (!c.refused) {
      made->environment->pending.front()->Invoke(E_FAIL, nullptr);
    } else {
      standin::set_failures(c.refused);
      give_web_view(*made);
      standin::set_failures("");
    }
    const auto status = web_view_status(*made->window);
    EXPECT_EQ(status.progress, WebViewProgress::failed);
    EXPECT_EQ(status.failure.reason, c.reason) << window_failure_text(status.failure);
    EXPECT_FALSE(status.failure.cause.empty()) << "the runtime's own answer is kept";
    const auto waited = wait_for_web_view(*made->window, std::chrono::seconds(5));
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().reason, c.reason);
    EXPECT_TRUE(record.find({"navigate"}).empty()) << "no page without its scripts and policies";
  }

  // The page scripts are in only once their completion handlers ran, later: the first page waits.
  StandInRecord record("ready");
  auto made = make();
  ASSERT_TRUE(made);
  give_web_view(*made);
  EXPECT_EQ(web_view_status(*made->window).progress, WebViewProgress::pending);
  EXPECT_TRUE(record.find({"navigate"}).empty()) << "not before the page scripts' completion";
  EXPECT_TRUE(wait_for_web_view(*made->window, std::chrono::seconds(5)));
  EXPECT_EQ(web_view_status(*made->window).progress, WebViewProgress::ready);
  const std::string id = std::to_string(reinterpret_cast<INT_PTR>(made->handle));
  ASSERT_TRUE(run_messages_until([&] { return !record.find({"document", id}).empty(); })) << record.text();
  EXPECT_EQ(record.find({"document", id}).front(), (std::vector<std::string>{"obrin://localhost/index.html", "1/1"}));
}

// The host-command channel exists only in a window that asks for it, and takes a message only
// when its sending document (the message's Source, not the view's address) is the window's own
// page: never a remote page, never our page of another window.
TEST(Win32WebViewWindow, HostCommandsOnlyInAWindowThatAsksAndOnlyFromItsOwnPage) {
  const struct {
    const char* name;
    const char* label;
    const char* page;
    bool host_commands;
    const wchar_t* sender;
    bool taken;
  } cases[] = {
      {"a window that did not ask", "main", "index.html", false, L"obrin://localhost/index.html", false},
      {"the prompt, had it not asked", "update", "update.html", false, L"obrin://localhost/update.html", false},
      {"the chat origin", "update", "update.html", true, L"https://chat.example/", false},
      {"a remote page named like ours", "update", "update.html", true, L"https://chat.example/update.html", false},
      {"our page of another window", "update", "update.html", true, L"obrin://localhost/index.html", false},
      {"the prompt's page in another window", "main", "index.html", true, L"obrin://localhost/update.html", false},
      {"our page on another host", "update", "update.html", true, L"obrin://evil/update.html", false},
      {"the prompt's own page", "update", "update.html", true, L"obrin://localhost/update.html", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandInRecord record(std::string("commands-") + c.label + (c.host_commands ? "-asks-" : "-") +
                         std::to_string(&c - cases));
    WindowSpec spec = main_spec();
    spec.label = c.label;
    spec.start_asset = c.page;
    spec.host_commands = c.host_commands;
    auto made = make(spec);
    ASSERT_TRUE(made && !made->environment->pending.empty());
    give_web_view(*made);
    const std::string id = std::to_string(reinterpret_cast<INT_PTR>(made->handle));
    ASSERT_TRUE(run_messages_until([&] { return !record.find({"document", id}).empty(); }));
    ASSERT_EQ(record.find({"navigate", id}),
              (std::vector<std::vector<std::string>>{{std::string("obrin://localhost/") + c.page}}));
    EXPECT_EQ(record.find({"web-messages", id}), (std::vector<std::vector<std::string>>{{c.host_commands ? "1" : "0"}}))
        << "pages may post messages";
    EXPECT_EQ(record.find({"handler", id, "add_WebMessageReceived"}).empty(), !c.host_commands)
        << "a handler of web messages";

    EXPECT_EQ(standin::fire_web_message(made->handle, c.sender, L"update_later", true), c.host_commands ? 1 : 2);
    // Another value than a string (postMessage({...})) is never read as a command's name.
    if (c.host_commands) {
      EXPECT_EQ(standin::fire_web_message(made->handle, c.sender, L"update_later", false), 1);
    }
    if (c.taken) {
      ASSERT_EQ(made->commands.size(), 1u);
      EXPECT_EQ(made->commands.front().first, made->window.get()) << "the calling window is the one posted in";
      EXPECT_EQ(made->commands.front().second, "update_later");
    } else {
      EXPECT_TRUE(made->commands.empty());
    }
  }
}

// The unread count on the window's taskbar button: the marked icon with the count's words, taken
// away at 0, and given again when the taskbar makes the button anew (Explorer restarted) only
// while there is a count.
TEST(Win32WebViewWindow, TheUnreadCountIsTheTaskbarButtonsOverlay) {
  struct Overlay {
    HWND window;
    bool icon;
    std::wstring description;
    bool operator==(const Overlay&) const = default;
  };
  std::vector<Overlay> overlays;
  WebViewHooks web_view_hooks;
  web_view_hooks.taskbar_overlay = [&overlays](HWND window, HICON icon, const std::wstring& description) {
    overlays.push_back({window, icon != nullptr, description});
  };
  auto made = make(main_spec(), std::move(web_view_hooks));
  ASSERT_TRUE(made);
  const HWND button = made->handle;
  const UINT button_created = RegisterWindowMessageW(L"TaskbarButtonCreated");

  made->window->show_unread_count(3, "3 новых уведомления");
  ASSERT_EQ(overlays, (std::vector<Overlay>{{button, true, L"3 новых уведомления"}}));
  SendMessageW(button, button_created, 0, 0);
  EXPECT_EQ(overlays.size(), 2u);
  EXPECT_EQ(overlays.back(), (Overlay{button, true, L"3 новых уведомления"}));
  made->window->show_unread_count(0, "");
  EXPECT_EQ(overlays.back(), (Overlay{button, false, L""}));
  SendMessageW(button, button_created, 0, 0);
  EXPECT_EQ(overlays.size(), 3u) << "no count, nothing to give again";
}

TEST(EnvironmentOptions, RegisterTheProgramsSchemeAsSecureWithAnAuthority) {
  auto options = make_environment_options();
  ComPtr<ICoreWebView2EnvironmentOptions4> with_schemes;
  // The custom schemes are reached through this later interface, so the options object has to
  // answer for it as well as for the base one.
  ASSERT_TRUE(SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4,
                                                reinterpret_cast<void**>(with_schemes.GetAddressOf()))));
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
  ASSERT_TRUE(SUCCEEDED(with_schemes->GetCustomSchemeRegistrations(&count, &schemes)));
  ASSERT_EQ(count, 1u);
  LPWSTR name = nullptr;
  BOOL secure = FALSE, authority = FALSE;
  // Starts at a value the check below rejects, so a getter that leaves it untouched cannot pass
  // for an empty list.
  UINT32 origins = 99;
  LPWSTR* allowed = nullptr;
  schemes[0]->get_SchemeName(&name);
  schemes[0]->get_TreatAsSecure(&secure);
  schemes[0]->get_HasAuthorityComponent(&authority);
  schemes[0]->GetAllowedOrigins(&origins, &allowed);
  EXPECT_EQ(take_co_string(name), "obrin");
  EXPECT_TRUE(secure);
  EXPECT_TRUE(authority);
  EXPECT_EQ(origins, 0u) << "no other origin may ask for our pages";
  CoTaskMemFree(allowed);
  // The caller owns both the array and a reference to each entry. The entry is released first,
  // because its pointer is stored in the array, and one Release is enough as the count was checked
  // to be 1.
  schemes[0]->Release();
  CoTaskMemFree(schemes);

  LPWSTR target = nullptr;
  options->get_TargetCompatibleBrowserVersion(&target);
  EXPECT_EQ(take_co_string(target), OBRIN_WEBVIEW2_TARGET_VERSION);
}

}  // namespace
}  // namespace obrin::windows
