// What the autostart contract test needs of each system (tests/contract/<system>/autostart_backend.cpp):
// autostart places of the case's own, seen as a user without administrator rights sees them,
// and a way to put entries there from outside the program.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/autostart.h"

namespace obrin::contract {

// Whose entry: the user's own (where the program writes), or one made for every user of the
// machine by its administrator.
enum class EntryScope { user, machine };

class AutostartPlaces {
 public:
  virtual ~AutostartPlaces() = default;
  // The backend's entry over these places, for this program path.
  virtual std::shared_ptr<AutostartEntry> entry(const std::filesystem::path& program) = 0;
  // An entry that starts program with "--autostart", put there from outside the program.
  virtual void put(EntryScope scope, const std::filesystem::path& program) = 0;
  // The entry of that scope switched off where the system lets the user (or administrator) do so
  // without removing it.
  virtual void switch_off(EntryScope scope) = 0;
  // The command the user's entry holds, split into arguments as the system splits it; none when
  // there is no entry of the user's.
  virtual std::optional<std::vector<std::string>> user_command() = 0;
};

// Fresh, empty places for one case; what they hold goes with them.
std::unique_ptr<AutostartPlaces> make_autostart_places();

// A program path in this system's form, inside a folder of the given (UTF-8) name.
std::filesystem::path program_in(const std::string& folder);

}  // namespace obrin::contract
