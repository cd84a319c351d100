// What only the Linux file replacement does, watched at the system calls: the content is flushed
// before the rename and the folder after it, so that a power loss never leaves an empty file
// under the name; and the new file's permission bits. The rest is tests/contract/atomic_file_test.cpp.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/atomic_file.h"

namespace {

std::mutex calls_lock;
std::vector<std::string> calls;  // "fsync <path>", "rename <from> <to>"
bool recording = false;

std::string path_of(int fd) {
  char target[4096];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
}

void record(std::string call) {
  std::lock_guard guard(calls_lock);
  if (recording) calls.push_back(std::move(call));
}

}  // namespace

// Interposed for this test program: recorded, then passed on to the C library.
extern "C" int fsync(int fd) {
  record("fsync " + path_of(fd));
  using Fsync = int (*)(int);
  static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  record(std::string("rename ") + from + " " + to);
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}

namespace obrin {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AtomicFile, FlushesTheContentBeforeTheRenameAndTheFolderAfterIt) {
  const auto folder = std::filesystem::path(std::getenv("HOME")) / "state";
  const auto file = folder / "settings.json";
  {
    std::lock_guard guard(calls_lock);
    calls.clear();
    recording = true;
  }
  ASSERT_TRUE(write_file_atomically(file, "{\"a\": 1}"));
  std::vector<std::string> seen;
  {
    std::lock_guard guard(calls_lock);
    recording = false;
    seen = calls;
  }
  ASSERT_EQ(seen.size(), 3u) << ::testing::PrintToString(seen);
  const std::string temporary = seen[0].substr(6);
  EXPECT_EQ(seen[0].rfind("fsync " + (folder / ".settings.json.tmp-").string(), 0), 0u) << seen[0];
  EXPECT_EQ(seen[1], "rename " + temporary + " " + file.string());
  EXPECT_EQ(seen[2], "fsync " + folder.string());
  EXPECT_EQ(read_file(file), "{\"a\": 1}");
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(AtomicFile, ReadersDecideThePermissionBits) {
  namespace fs = std::filesystem;
  using fs::perms;
  const auto folder = fs::path(std::getenv("HOME")) / "modes";
  struct Case {
    FileReaders readers;
    perms expected;
  };
  const Case cases[] = {
      {FileReaders::owner, perms::owner_read | perms::owner_write},
      {FileReaders::everyone, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read},
  };
  for (const Case& c : cases) {
    const auto file = folder / (c.readers == FileReaders::owner ? "own" : "shared");
    ASSERT_TRUE(replace_file_atomically(file, "x", c.readers));
    EXPECT_EQ(fs::status(file).permissions() & perms::all, c.expected) << file;
  }
}

}  // namespace
}  // namespace obrin
