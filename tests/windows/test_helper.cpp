// A second process for the Windows tests.
//   handover <identifier> [arguments...]  claims the single instance as a later copy would;
//                                          ends with 0 when it handed over, 3 when it was first
//   wait <event name>                      runs until the named event is set (at most a minute)
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/single_instance.h"
#include "platform/windows/wide_text.h"

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "handover") {
    std::vector<std::string> arguments(argv, argv + argc);
    const auto here = std::filesystem::current_path();
    auto outcome = obrin::claim_single_instance(argv[2], {obrin::windows::narrow(here.wstring()), arguments, {}},
                                                [](obrin::Handover) {});
    if (!outcome) return 4;
    return outcome->claim ? 3 : 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "wait") {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, obrin::windows::widen(argv[2]).c_str());
    if (!event) return 4;
    WaitForSingleObject(event, 60000);  // never outlives a test run
    return 0;
  }
  return 2;
}
