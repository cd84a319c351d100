// A second process for the contract tests.
//   handover <identifier> [arguments...]  claims the single instance as a later copy would; ends
//                                          with 0 when it handed over, with 3 when it was first,
//                                          then without its clean-up, as a crashed copy would
//   wait <file>                            runs until the file exists (at most a minute)
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "contract/backend.h"
#include "platform/single_instance.h"

using namespace obrin;

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = contract::arguments_of(argc, argv);
  if (arguments.size() >= 2 && arguments[0] == "handover") {
    std::vector<std::string> handed{argv[0]};
    handed.insert(handed.end(), arguments.begin(), arguments.end());
    auto outcome = claim_single_instance(arguments[1], {contract::current_folder(), handed, {}}, [](Handover) {});
    if (!outcome) return 4;
    if (outcome->claim) std::_Exit(3);  // the claim is not let go
    return 0;
  }
  if (arguments.size() >= 2 && arguments[0] == "wait") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!std::filesystem::exists(contract::utf8_path(arguments[1])) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
  }
  return 2;
}
