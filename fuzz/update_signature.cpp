// The minisign key and signature reader on any bytes. Input: one flag byte, then the public
// key, the signature and the announced version, each ended by a NUL byte, then the installer.
// With the flag's low bit set, the key and the signature are minisign file texts and are put
// into base64 here, so that mutations reach the file format behind the outer encoding.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "check.h"
#include "update/signature.h"

namespace {

std::string_view next_field(std::string_view& rest) {
  const auto nul = rest.find('\0');
  const auto field = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1);
  return field;
}

std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool encode = (data[0] & 1) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string pubkey(next_field(rest));
  std::string signature(next_field(rest));
  const auto version = next_field(rest);
  if (encode) {
    pubkey = to_base64(pubkey);
    signature = to_base64(signature);
  }
  const auto installer = std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
  const auto verdict = obrin::update::verify_installer_signature(installer, signature, pubkey, version);
  if (!verdict) FUZZ_CHECK(!verdict.error().empty());
  return 0;
}
