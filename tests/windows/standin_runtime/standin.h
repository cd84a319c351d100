// The stand-in web view runtime's own plumbing: its record file, its failure switches and the
// work it runs later on the UI thread, as the real runtime answers asynchronously.
#pragma once

#include <windows.h>
#include <WebView2.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/windows/com_callback.h"

namespace standin {

using obrin::windows::ComPtr;

// One line of the record file (named by OBRIN_STANDIN_RECORD): fields joined by tabs, each with
// its backslashes, tabs and line breaks escaped, so that a page script stays on one line.
void record(const std::vector<std::string>& fields);

// The program called outside the runtime's published contract: the call and the contract's words,
// in the record as {"contract", call, words}; a test fails on any such line.
void contract(const std::string& call, const std::string& words);

// Whether the named operation is to fail now (OBRIN_STANDIN_FAIL, "name" or "name:count" items
// separated by commas: always, or the first count times).
bool should_fail(const char* operation);

// In a test's own process (the window tests, which link these objects in): the window that runs
// the stand-in's later work on this thread, made without the notification area's recorder; and
// the failure switches, given here instead of by OBRIN_STANDIN_FAIL.
bool start_in_process();
void set_failures(const std::string& list);

// Points the program's calls of Shell_NotifyIconW through a recorder (notification_area.cpp).
void record_notification_area();

// Runs the work later on the thread that made the environment, from its message loop.
void later(std::function<void()> work);

std::string text(LPCWSTR wide);
std::string window_id(HWND window);  // the parent window's handle as a decimal number

class View;
// The views by their parent window: the newest one that is not closed.
ComPtr<View> view_of(HWND parent);

// The objects the program gets from the stand-in (objects.cpp).
ComPtr<ICoreWebView2Environment> make_environment(ICoreWebView2EnvironmentOptions* options, const std::wstring& folder);

// The user data folders whose browser process ended but has not let go of them yet: one browser
// process per folder, so no environment can start on such a folder meanwhile.
void hold_user_data_folder(const std::wstring& folder);
void release_user_data_folder(const std::wstring& folder);
bool user_data_folder_held(const std::wstring& folder);
ComPtr<ICoreWebView2Controller> make_controller(HWND parent, ComPtr<ICoreWebView2Environment> environment);

// What the test's control commands do (objects.cpp); each answers a number the test reads.
LRESULT fire_navigation(HWND parent, const std::wstring& uri);
LRESULT fire_new_window(HWND parent, const std::wstring& uri, bool user);
LRESULT fire_basic_authentication(HWND parent, const std::wstring& uri);
LRESULT fire_external_scheme(HWND parent, const std::wstring& uri, const std::wstring& origin, bool user);
LRESULT fire_context_menu(HWND parent, const std::wstring& names, const std::wstring& target);
LRESULT fire_key(HWND parent, UINT virtual_key, const std::string& modifiers, bool repeated);
LRESULT fire_permission(HWND parent, int kind, const std::wstring& uri);
// A child frame of this address in the shown page gets its document; 0 when no page is shown.
LRESULT fire_frame_document(HWND parent, const std::wstring& uri);
LRESULT fire_web_message(HWND parent, const std::wstring& source, const std::wstring& message, bool is_string);
// The page stops answering, reported every interval (milliseconds) until it is replaced; 0 ends it.
LRESULT fire_hang(HWND parent, UINT interval);
LRESULT fire_user_zoom(HWND parent, double level);
LRESULT fire_process_failed(HWND parent, int kind);
LRESULT fire_notification(HWND parent, const std::wstring& origin, const std::wstring& title, const std::wstring& body,
                          const std::wstring& tag);
LRESULT fire_notification_close(HWND parent, const std::wstring& tag);

}  // namespace standin
