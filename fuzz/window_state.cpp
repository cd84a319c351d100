// The window geometry file reader on any bytes. What it accepts must survive writing and
// reading again unchanged, since that is what every exit and start does with it.
#include "shell/window_state.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace obrin::shell;
  const auto cache = parse_window_state(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!cache) return 0;
  const auto again = parse_window_state(serialize_window_state(*cache));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *cache);
  for (const auto& [label, record] : *cache) (void)any_corner_on_monitor(record, {{0, 0, 1920, 1080}});
  return 0;
}
