/*
 * Runs the real minisign program to make key pairs and to sign files, then hands the signature
 * text back to the tests. A run that ends with a nonzero code becomes an exception.
 */
#include "tools.h"

#include <stdexcept>

namespace obrin::test {

MinisignKey make_minisign_key(const std::string& name) {
  const auto dir = fresh_folder("key-" + name);
  MinisignKey key{dir / "key.pub", dir / "key.sec"};
  // "-W" makes a key without a password, so neither this run nor a later signing waits for input.
  if (run_program({"minisign", "-G", "-W", "-f", "-p", key.public_file.string(), "-s", key.secret_file.string()}) != 0)
    throw std::runtime_error("minisign -G failed");
  return key;
}

std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file, const std::string& trusted_comment,
                          bool legacy) {
  const auto sig = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
  std::vector<std::string> argv = {"minisign", "-S", "-s", key.secret_file.string(), "-m", file.string(),
                                   "-x",       sig,  "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  if (run_program(argv) != 0) throw std::runtime_error("minisign -S failed");
  return read_file(sig);
}

}  // namespace obrin::test
