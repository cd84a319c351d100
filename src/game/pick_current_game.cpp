#include "game/classifier.h"

namespace obrin::game {

std::optional<std::string> pick_current_game(const std::vector<GameCandidate>& candidates, std::uint32_t foreground_pid,
                                             const std::optional<std::string>& previous) {
  if (foreground_pid != 0) {
    for (const auto& candidate : candidates)
      if (candidate.pid == foreground_pid) return candidate.name;
  }
  if (previous) {
    for (const auto& candidate : candidates)
      if (candidate.name == *previous) return previous;
  }
  const GameCandidate* smallest = nullptr;
  for (const auto& candidate : candidates)
    if (!smallest || candidate.name < smallest->name) smallest = &candidate;  // byte-wise on std::string
  if (smallest) return smallest->name;
  return std::nullopt;
}

}  // namespace obrin::game
