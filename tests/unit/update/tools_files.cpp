// The update tests' helpers that need no other program: files, base64 and fresh folders. Built
// for Linux and for the Windows build's tests alike.
#include <sodium.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/isolated_home.h"
#include "tools.h"

namespace obrin::test {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  // For an empty file this copies nothing and sets the fail state of out, but str() still gives
  // the empty string, so an empty file is no error.
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string base64(std::string_view bytes) {
  // The macro's length counts a terminating zero: 3 bytes need 5 characters here and leave 4 after
  // the resize below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::string unbase64(std::string_view text) {
  // Decoded bytes never outnumber the base64 characters, so the text's own size is room enough.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  // No characters are set to be skipped and no end pointer is taken, so a line break or anything
  // left over makes the call fail. Callers must pass a single line without its break.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("bad base64 in test fixture");
  out.resize(length);
  return out;
}

std::filesystem::path fresh_folder(const std::string& name) {
  // One counter serves all names, so asking twice for the same name gives two folders: "sign-1",
  // then "sign-2".
  static int counter = 0;
  auto dir = isolated_home() / (name + "-" + std::to_string(++counter));
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace obrin::test
