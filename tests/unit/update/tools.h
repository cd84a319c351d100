// Test helpers for the update tests: files, base64, and minisign keys and signatures made by the
// real tool; the HTTPS servers on loopback come from the test kit.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
// The Windows build has no TLS for its test servers; its minisign keys and signatures are the
// real tool's, made on the build machine (tests/windows/make-signature-fixtures).
#include "support/https_server.h"
#include "support/run_program.h"
#endif

namespace obrin::test {

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);
std::string base64(std::string_view bytes);
std::string unbase64(std::string_view text);  // throws on bad input

// A fresh folder under the test's temporary home.
std::filesystem::path fresh_folder(const std::string& name);

// A key pair made by the real minisign tool; the secret lives only in the test's temporary home.
struct MinisignKey {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  std::string pubkey_setting() const { return base64(read_file(public_file)); }
};
MinisignKey make_minisign_key(const std::string& name);

// Signs the file with minisign; legacy gives an "Ed" signature over the bytes, otherwise
// "ED" over their digest. Answers the text of the .sig file (the manifest carries its base64).
std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file, const std::string& trusted_comment,
                          bool legacy = false);

}  // namespace obrin::test
