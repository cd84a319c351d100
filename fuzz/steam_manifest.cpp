// The Steam manifest text reader on any bytes. Input: the key to look for, a NUL byte, the
// manifest text; without a NUL, the whole input is a manifest searched for the two keys the
// game detection reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "game/classifier.h"

namespace {

void read_key(std::string_view text, std::string_view key) {
  const auto value = obrin::game::read_acf_value(text, key);
  // A value is always a piece of the text it came from.
  if (value) FUZZ_CHECK(text.find(*value) != std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto nul = input.find('\0');
  if (nul == std::string_view::npos) {
    read_key(input, "installdir");
    read_key(input, "name");
  } else {
    read_key(input.substr(nul + 1), input.substr(0, nul));
  }
  return 0;
}
