// ZIP archives with libzip. Every name is checked before the first byte is written, and files
// are only ever created new, so nothing lands outside the folder.
#include "update/zip_unpack.h"

#include <zip.h>

#include <memory>
#include <string_view>
#include <vector>

#include "platform/installer.h"
#include "update/install.h"

namespace obrin::update {
namespace {

// Discarding closes the archive without writing anything back, and also releases the source that
// the opened archive owns.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Uses the error up: the text is copied first, because finishing the error may free the string it
// points to.
std::string zip_error_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

// Why an entry may not be unpacked, or "" when it may.
std::string refusal(std::string_view name, bool symbolic_link) {
  const std::string quoted = "\"" + std::string(name) + "\"";
  if (name.empty()) return "the archive holds an entry without a name";
  if (name.front() == '/') return "the archive entry " + quoted + " has an absolute name";
  // Compares whole parts between slashes, so "a/../b" is refused at its second part while "a..b"
  // passes. Without a further slash, end becomes the name's size and start moves past it, which
  // ends the loop.
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..")
      return "the archive entry " + quoted + " would be written outside the update folder";
    start = end + 1;
  }
  if (symbolic_link) return "the archive entry " + quoted + " is a symbolic link";
  return "";
}

}  // namespace

Result<void> unpack_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller: libzip reads it in place, so the archive bytes must
  // stay valid until the zip handle is gone.
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (!source) return fail("the update archive cannot be read: " + zip_error_text(&error));
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!zip) {
    // Opening takes over the source only when it succeeds; after a failure it still has to be
    // freed here.
    zip_source_free(source);
    return fail("the update archive cannot be read: " + zip_error_text(&error));
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  std::vector<std::string> names;
  // The first pass only checks and collects names. They keep the archive's indexes, so the second
  // pass writes under exactly the names that were checked.
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0);
    if (!name) return fail(std::string("the update archive cannot be read: ") + zip_strerror(zip.get()));
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(zip.get(), static_cast<zip_uint64_t>(i), 0, &system, &attributes);
    // A Unix entry keeps its mode in the high half, in Unix's own numbers whatever system reads it.
    constexpr zip_uint32_t UNIX_TYPE_BITS = 0170000, UNIX_SYMLINK = 0120000;
    // For example, mode 0120777 masked with 0170000 gives 0120000, a link, while 0100644 gives
    // 0100000, a regular file.
    const bool link = system == ZIP_OPSYS_UNIX && ((attributes >> 16) & UNIX_TYPE_BITS) == UNIX_SYMLINK;
    if (auto why = refusal(name, link); !why.empty()) return fail(why);
    names.emplace_back(name);
  }

  std::vector<std::uint8_t> buffer(1 << 16);
  for (zip_int64_t i = 0; i < count; ++i) {
    const std::string& name = names[static_cast<std::size_t>(i)];
    const auto target = folder / name;
    std::error_code made;
    // A trailing slash marks a folder entry. Reading the last character is valid because refusal
    // has already turned away empty names.
    if (name.back() == '/') {
      std::filesystem::create_directories(target, made);
      if (made) return fail("could not create " + target.string() + ": " + made.message());
      continue;
    }
    // An archive may list a file without an entry for its folder, so the parents are made here;
    // folders that already exist are no error.
    std::filesystem::create_directories(target.parent_path(), made);
    if (made) return fail("could not create " + target.parent_path().string() + ": " + made.message());

    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0));
    if (!entry) return fail("the archive entry \"" + name + "\" cannot be read: " + zip_strerror(zip.get()));
    // The entry is collected in memory first, so a read error halfway leaves no partial file of
    // it. Files from earlier entries stay on disk when a later one fails.
    std::vector<std::uint8_t> content;
    for (;;) {
      const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
      if (n < 0) return fail("the archive entry \"" + name + "\" cannot be read: " + zip_file_strerror(entry.get()));
      if (n == 0) break;
      content.insert(content.end(), buffer.begin(), buffer.begin() + n);
    }
    if (auto written = installer::write_new_file(target, content); !written) return written;
  }
  return {};
}

// Looks at the folder itself, not its subfolders. Directory order decides between several matches,
// not the order of the extensions, and a folder that can't be opened gives none.
std::optional<std::filesystem::path> first_with_extension(const std::filesystem::path& folder,
                                                          std::span<const std::string_view> extensions) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string found = entry.path().extension().string();
    // Extensions are passed without the dot: "msi" matches ".msi" because 4 is 3 + 1, and the size
    // test keeps ".xmsi" out. Case matters.
    for (const std::string_view extension : extensions)
      if (found.size() == extension.size() + 1 && found.ends_with(extension) && entry.is_regular_file(error))
        return entry.path();
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> first_with_extension(const std::filesystem::path& folder,
                                                          std::string_view extension) {
  return first_with_extension(folder, std::span(&extension, 1));
}

}  // namespace obrin::update
