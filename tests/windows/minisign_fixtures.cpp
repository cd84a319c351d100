// The update tests' helpers in the Windows build: files, base64, and the real minisign tool's
// keys and signatures, made on the build machine before the tests run (make-signature-fixtures).
#include <sodium.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/isolated_home.h"
#include "unit/update/tools.h"

namespace obrin::test {
namespace {

const std::filesystem::path FIXTURES = OBRIN_SIGNATURE_FIXTURES;

}  // namespace

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("bad base64 in test fixture");
  out.resize(length);
  return out;
}

std::filesystem::path fresh_folder(const std::string& name) {
  static int counter = 0;
  auto dir = isolated_home() / (name + "-" + std::to_string(++counter));
  std::filesystem::create_directories(dir);
  return dir;
}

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
