// The update tests' minisign keys and signatures in the Windows build: the real minisign tool's,
// made on the build machine before the tests run (make-signature-fixtures). The other helpers
// are the Linux build's own (tests/unit/update/tools_files.cpp).
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "unit/update/tools.h"

namespace obrin::test {
namespace {

const std::filesystem::path FIXTURES = OBRIN_SIGNATURE_FIXTURES;

}  // namespace

MinisignKey make_minisign_key(const std::string& name) {
  return MinisignKey{FIXTURES / (name + ".pub"), FIXTURES / (name + ".sec")};
}

std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file, const std::string& trusted_comment,
                          bool legacy) {
  // Only the file the fixtures were made for can be "signed" here.
  if (read_file(file) != read_file(FIXTURES / "installer.exe"))
    throw std::runtime_error("no signature fixture for the content of " + file.string());
  const std::string name = key.public_file.stem().string();
  std::ifstream index(FIXTURES / "index.txt", std::ios::binary);
  std::string line;
  while (std::getline(index, line)) {
    std::istringstream fields(line);
    std::string number, key_name, legacy_flag;
    fields >> number >> key_name >> legacy_flag;
    std::string comment;
    std::getline(fields, comment);
    if (!comment.empty() && comment.front() == ' ') comment.erase(0, 1);
    if (key_name == name && (legacy_flag == "1") == legacy && comment == trusted_comment)
      return read_file(FIXTURES / (number + ".minisig"));
  }
  throw std::runtime_error("no signature fixture for key " + name + " and comment " + trusted_comment);
}

}  // namespace obrin::test
