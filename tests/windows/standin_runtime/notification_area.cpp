// What the program asks of the notification area, in the record: the program's calls of
// Shell_NotifyIconW go through the stand-in once it is loaded (its entry in the program's import
// table is pointed here), since the test cannot read an icon's tip or balloon back from Wine's
// notification area. Each call goes on to the system's own, whose answer the program gets.
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>

#include "platform/windows/wide_text.h"
#include "standin.h"

namespace standin {
namespace {

using NotifyIcon = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);
NotifyIcon system_notify_icon = nullptr;

std::string operation(DWORD message) {
  switch (message) {
    case NIM_ADD:
      return "add";
    case NIM_MODIFY:
      return "modify";
    case NIM_DELETE:
      return "delete";
    default:
      return std::to_string(message);
  }
}

// The program's own icon at the notification area's size is a shared one: the same handle here.
std::string icon_kind(HICON icon) {
  const int size = GetSystemMetrics(SM_CXSMICON);
  const HICON program = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON, size, size, LR_SHARED));
  return icon == program ? "program" : "marked";
}

std::string field(const wchar_t* text, std::size_t capacity) {
  return obrin::windows::narrow(std::wstring(text, wcsnlen(text, capacity)));
}

// Records: "notify-icon", the operation, the tip ("-" when not given), the icon ("program",
// "marked" or "-"), then for a balloon "balloon" with its title and text, and last the answer.
BOOL WINAPI recording_notify_icon(DWORD message, PNOTIFYICONDATAW data) {
  const BOOL answer = system_notify_icon ? system_notify_icon(message, data) : FALSE;
  std::vector<std::string> fields{"notify-icon", operation(message)};
  if (data) {
    fields.push_back(data->uFlags & NIF_TIP ? field(data->szTip, std::size(data->szTip)) : "-");
    fields.push_back(data->uFlags & NIF_ICON ? icon_kind(data->hIcon) : "-");
    if (data->uFlags & NIF_INFO) {
      fields.push_back("balloon");
      fields.push_back(field(data->szInfoTitle, std::size(data->szInfoTitle)));
      fields.push_back(field(data->szInfo, std::size(data->szInfo)));
      fields.push_back(data->dwInfoFlags & NIIF_USER ? "program-icon" : "-");
    }
  }
  fields.push_back(answer ? "1" : "0");
  record(fields);
  return answer;
}

}  // namespace

void record_notification_area() {
  static bool done = false;
  if (done) return;
  done = true;
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!imports.VirtualAddress) return;
  for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); library->Name;
       ++library) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + library->Name), "shell32.dll") != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), "Shell_NotifyIconW") != 0) continue;
      DWORD kept = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &kept)) return;
      system_notify_icon = reinterpret_cast<NotifyIcon>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(&recording_notify_icon);
      VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), kept, &kept);
      return;
    }
  }
}

}  // namespace standin
