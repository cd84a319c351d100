// The root install helper as pkexec runs it: a child process as root, given a package path, a
// version and a signature, on real Debian packages (dpkg-deb) signed with the real minisign tool.
// Its apt-get is a stand-in that records what it was given (tests/support/apt_get_standin.in).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/install_helper_status.h"
#include "support/isolated_home.h"

// POSIX leaves it to the program to declare this variable. It is read by our_environment.
extern char** environ;

namespace obrin::install_helper {
namespace {

namespace fs = std::filesystem;
using installer::InstallHelperStatus;

// One real folder shared by all cases, and SetUp deletes it. Two runs of these tests at the same
// time on one machine would disturb each other.
const fs::path WORK_DIR = HELPER_WORK_DIR;
// 512 shifted left by 20 bits is 536,870,912 bytes, or 512 MiB. The refused case below is one byte
// larger.
constexpr std::uintmax_t SIZE_LIMIT = std::uintmax_t{512} << 20;

// Reads bytes unchanged, since packages are compared byte for byte. An unreadable file throws, so
// it can't pass for an empty one.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A final line break adds no empty line: "a\nb\n" gives two lines, and an empty text gives none.
// Callers must therefore check before they take the last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length from libsodium includes the terminating NUL, which must not become part of
  // the argument. Three bytes encode to four characters, so the buffer has five and is cut back to
  // four.
  out.resize(out.size() - 1);
  return out;
}

struct Finished {
  int status = -1;  // exit status, or -1 when killed
  std::string error_output;
};

// Runs a program with the given environment, standard error captured, and waits for it with a
// deadline; `as_user` runs it as that user id instead of root.
Finished run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             std::optional<uid_t> as_user = std::nullopt) {
  // The arrays point into the caller's strings, without copies. They are built before the fork, so
  // the child has little to do but make system calls until execve.
  std::vector<char*> args, env;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  int ends[2];
  // Close-on-exec keeps both pipe ends out of the program that is started. The copy that dup2 puts
  // on descriptor 2 does not inherit the flag, so standard error stays connected.
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(ends[1], 2);
    // The order matters: groups first, then the group id, then the user id, because after giving
    // up root the process may no longer change its groups. Status 120 marks a failure here, and
    // 121 below marks a program that could not be started.
    if (as_user && (setgroups(0, nullptr) != 0 || setgid(*as_user) != 0 || setuid(*as_user) != 0)) _exit(120);
    execve(args[0], args.data(), env.data());
    // _exit skips the exit handlers and stream buffers inherited from the test process, which
    // would otherwise run or be written a second time.
    _exit(121);
  }
  // The parent must drop its own write end. While it stayed open, read would never report the end
  // of the output and the loop would wait for the whole minute.
  close(ends[1]);
  Finished finished;
  // A single deadline for the whole run. The time left is worked out anew in every round, so a
  // program that keeps printing can't extend it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wait{ends[0], POLLIN, 0};
    // The time left is tested before poll is called, because a negative timeout would make poll
    // wait without limit.
    if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) == 0) {
      kill(pid, SIGKILL);
      // Records the failure without leaving the function, so the killed child is still collected
      // below.
      ADD_FAILURE() << argv[0] << " did not end within a minute";
      break;
    }
    char chunk[4096];
    const ssize_t n = read(ends[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // Zero means that no process holds the write end any more. That includes children of the
    // program that inherited its standard error, not just the program itself.
    if (n <= 0) break;
    finished.error_output.append(chunk, static_cast<std::size_t>(n));
  }
  close(ends[0]);
  int status = 0;
  // Collects the child so that no zombie remains, and tries again when a signal interrupts the
  // wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return finished;
}

std::vector<std::string> our_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

void run_tool(const std::vector<std::string>& argv) {
  std::vector<std::string> resolved = argv;
  // execve does not search PATH, so the tool needs its full path. A missing tool then shows up as
  // status 121 and throws below, which keeps a broken setup apart from a failed check.
  resolved[0] = "/usr/bin/" + argv[0];
  const auto finished = run(resolved, our_environment());
  if (finished.status != 0) throw std::runtime_error(argv[0] + " failed: " + finished.error_output);
}

fs::path fresh_folder(const std::string& name) {
  // One counter serves all names, so no two folders of a run share a path. A first call for "apt"
  // gives apt-1, and "package" after it gives package-2.
  static int counter = 0;
  auto dir = test::isolated_home() / (name + "-" + std::to_string(++counter));
  fs::create_directories(dir);
  return dir;
}

// A Debian package built by dpkg-deb; `payload` makes packages of the same name and version differ.
fs::path make_package(const std::string& name, const std::string& version, const std::string& payload = "first") {
  const auto dir = fresh_folder("package");
  const auto root = dir / "root";
  fs::create_directories(root / "DEBIAN");
  fs::create_directories(root / "usr/share/doc" / name);
  write_file(root / "DEBIAN/control", "Package: " + name + "\nVersion: " + version +
                                          "\nArchitecture: all\nMaintainer: test <test@example.invalid>\n"
                                          "Description: test package\n");
  // The payload goes into this file alone. Two packages of the same name and version then agree in
  // their control data, and the signature is what tells them apart.
  write_file(root / "usr/share/doc" / name / "README", payload + "\n");
  const auto deb = dir / (name + "_" + version + "_all.deb");
  run_tool({"dpkg-deb", "--root-owner-group", "-b", root.string(), deb.string()});
  return deb;
}

// Holds just the secret half, because the tests sign and the helper does the verifying.
struct Key {
  fs::path secret;
};

// The key whose signatures the helper accepts.
const Key& helper_key() {
  static const Key key{HELPER_KEY_SECRET};
  return key;
}

const Key& other_key() {
  // Made on first use and kept for the rest of the process. The -W option leaves the secret key
  // without a password, so minisign doesn't ask for one; run() gives it no terminal input to
  // answer with.
  static const Key key = [] {
    const auto dir = fresh_folder("other-key");
    run_tool({"minisign", "-G", "-W", "-f", "-p", (dir / "key.pub").string(), "-s", (dir / "key.sec").string()});
    return Key{dir / "key.sec"};
  }();
  return key;
}

// The signature argument: base64 of the .minisig file, as the update manifest carries it.
std::string sign(const fs::path& file, const std::string& signed_version, const Key& key = helper_key()) {
  const auto sig = file.string() + ".minisig";
  // The fields are separated by tabs, as in "timestamp:1714550000, file:obrin_0.2.0_all.deb,
  // version:0.2.0" with tabs for the commas. An empty signed_version leaves the last field out
  // entirely.
  std::string comment = "timestamp:1714550000\tfile:" + file.filename().string();
  if (!signed_version.empty()) comment += "\tversion:" + signed_version;
  // The text after -t becomes the trusted comment, which minisign signs as well. That ties the
  // version in it to the signature.
  run_tool({"minisign", "-S", "-s", key.secret.string(), "-m", file.string(), "-x", sig, "-t", comment});
  return base64(read_file(sig));
}

std::vector<std::string> work_folder_entries() {
  std::vector<std::string> entries;
  // The error is ignored on purpose: a work folder that doesn't exist gives an empty list, just
  // like one with nothing in it.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(WORK_DIR, error)) entries.push_back(entry.path().string());
  return entries;
}

// The user's side of one run: the helper's arguments, and its environment beside what the
// test adds.
struct Invocation {
  std::vector<std::string> arguments;  // after the program name
  std::vector<std::string> environment = {};
  std::optional<uid_t> as_user = std::nullopt;
};

struct Outcome {
  int status = -1;
  std::string last_line;                                  // the helper's own line on standard error
  std::optional<std::vector<std::string>> apt_arguments;  // when apt-get was called
  std::string apt_package;                                // the bytes apt-get was given
  std::map<std::string, std::string> apt_environment;
  std::string apt_folder;  // "uid mode" of the folder the package was in
};

class InstallHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also skips the test body, but TearDown still runs, which is why it checks
    // public_folder_ before removing it.
    if (geteuid() != 0) GTEST_SKIP() << "the install helper works only as root: run these tests as root";
    // A folder left as an earlier case made it.
    std::error_code ignored;
    if (fs::is_symlink(WORK_DIR)) fs::remove(WORK_DIR);
    fs::remove_all(WORK_DIR, ignored);
    // The folder exists but the record file does not. install() takes the file's existence as the
    // sign that apt-get was called.
    record_ = fresh_folder("apt") / "record";
  }

  Outcome install(const Invocation& invocation) {
    // Another user may be unable to reach the built program, so such a run starts from a copy. A
    // run as root uses the program where it was built.
    std::vector<std::string> argv = {invocation.as_user ? copy_of_helper_for_anyone().string() : HELPER_PROGRAM};
    argv.insert(argv.end(), invocation.arguments.begin(), invocation.arguments.end());
    std::vector<std::string> env = {"OBRIN_TEST_APT_RECORD=" + record_.string(), "PATH=/usr/bin:/bin"};
    // Appended, not merged: when the invocation brings its own PATH, the helper's environment
    // holds that name twice.
    env.insert(env.end(), invocation.environment.begin(), invocation.environment.end());
    const auto finished = run(argv, env, invocation.as_user);

    Outcome outcome;
    outcome.status = finished.status;
    const auto lines = lines_of(finished.error_output);
    // Programs the helper starts may write to standard error as well, so earlier lines are ignored
    // and the last one is taken as the helper's message.
    if (!lines.empty()) outcome.last_line = lines.back();
    if (fs::exists(record_)) {
      outcome.apt_arguments = lines_of(read_file(record_));
      outcome.apt_package = read_file(record_.string() + ".package");
      for (const auto& line : lines_of(read_file(record_.string() + ".env"))) {
        // Splits at the first equals sign, so A=b=c is stored as A with the value b=c. Lines
        // without one are passed over.
        const auto at = line.find('=');
        if (at != std::string::npos) outcome.apt_environment[line.substr(0, at)] = line.substr(at + 1);
      }
      // at(0) throws when the folder record is empty, instead of leaving a blank value that would
      // look like a finding about the helper.
      outcome.apt_folder = lines_of(read_file(record_.string() + ".folder")).at(0);
    }
    return outcome;
  }

  void TearDown() override {
    std::error_code ignored;
    if (!public_folder_.empty()) fs::remove_all(public_folder_, ignored);
  }

  // The helper copied where any user can run it: the build folder may lie inside root's home.
  fs::path copy_of_helper_for_anyone() {
    // mkdtemp replaces the six X characters in place, so the string is changed before it is kept
    // in public_folder_.
    std::string folder = (fs::temp_directory_path() / "obrin-helper-XXXXXX").string();
    if (!mkdtemp(folder.data())) throw std::runtime_error("mkdtemp");
    public_folder_ = folder;
    // Mode 0711: other users can pass through to a name they know, but can't list the folder.
    // mkdtemp alone would have left it closed to them.
    fs::permissions(public_folder_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::copy_file(HELPER_PROGRAM, public_folder_ / "obrin-install-update");
    return public_folder_ / "obrin-install-update";
  }

  fs::path record_;
  fs::path public_folder_;
};

// A good package: apt-get is called once, on a copy in a root-owned 0700 folder inside the work
// folder that holds exactly the signed bytes; the folder is gone afterwards.
void expect_installed(const Outcome& outcome, const std::string& signed_bytes) {
  EXPECT_EQ(outcome.status, 0) << outcome.last_line;
  EXPECT_EQ(outcome.last_line, "obrin-install-update: обновление установлено");
  ASSERT_TRUE(outcome.apt_arguments) << "apt-get was not called";
  // Checked before the arguments are indexed. A failed assertion leaves this function, though not
  // the test that called it.
  ASSERT_EQ(outcome.apt_arguments->size(), 4u);
  EXPECT_EQ((std::vector<std::string>(outcome.apt_arguments->begin(), outcome.apt_arguments->begin() + 3)),
            (std::vector<std::string>{"install", "--reinstall", "-y"}));
  const fs::path given = outcome.apt_arguments->at(3);
  // Two steps up from the package must be the work folder, so the file lies in a subfolder of it
  // and not directly inside.
  EXPECT_EQ(given.parent_path().parent_path(), WORK_DIR) << given;
  EXPECT_EQ(given.extension(), ".deb");
  EXPECT_EQ(outcome.apt_folder, "0 700");
  // Compared inside EXPECT_TRUE so that a failure prints the message and not the bytes of two
  // packages.
  EXPECT_TRUE(outcome.apt_package == signed_bytes) << "apt-get was given other bytes than the signed package";
  EXPECT_EQ(work_folder_entries(), std::vector<std::string>{});
}

TEST_F(InstallHelper, InstallsACopyOfExactlyTheSignedPackage) {
  const auto deb = make_package("obrin", "0.2.0");
  const auto signature = sign(deb, "0.2.0");
  expect_installed(install({{deb.string(), "0.2.0", signature}}), read_file(deb));
}

// Refusals: each ends with its status before apt-get is ever called, and leaves the work
// folder empty.
struct Refused {
  const char* name;
  InstallHelperStatus status;
  // A function, so packages are built and signed when the case runs. The table itself is set up
  // before main, ahead of the root check in SetUp.
  std::function<Invocation()> invocation;
};

const Refused REFUSED[] = {
    {"a package swapped after signing", InstallHelperStatus::bad_signature,
     [] {
       const auto deb = make_package("obrin", "0.2.0");
       const auto signature = sign(deb, "0.2.0");
       // The replacement has the same name and version and just another payload, so the signature
       // check is the one that has to catch it.
       fs::copy_file(make_package("obrin", "0.2.0", "swapped"), deb, fs::copy_options::overwrite_existing);
       return Invocation{{deb.string(), "0.2.0", signature}};
     }},
    {"a package signed with another key", InstallHelperStatus::bad_signature,
     [] {
       const auto deb = make_package("obrin", "0.2.0");
       return Invocation{{deb.string(), "0.2.0", sign(deb, "0.2.0", other_key())}};
     }},
    {"a signature that is not base64", InstallHelperStatus::bad_signature,
     [] {
       return Invocation{{make_package("obrin", "0.2.0").string(), "0.2.0", "not a signature"}};
     }},
    {"a signed package of another name", InstallHelperStatus::not_obrin_package,
     [] {
       const auto deb = make_package("obrin-tools", "0.2.0");
       // The signature and version are both good, which leaves the package name as the sole reason
       // to refuse. Status would otherwise be bad_signature.
       return Invocation{{deb.string(), "0.2.0", sign(deb, "0.2.0")}};
     }},
    {"a signed file that is no Debian package", InstallHelperStatus::not_obrin_package,
     [] {
       const auto file = fresh_folder("plain") / "obrin.deb";
       // Begins like an archive but holds no package. It is properly signed, so the refusal has to
       // come from reading the package itself.
       write_file(file, "!<arch>\nnot really\n");
       return Invocation{{file.string(), "0.2.0", sign(file, "0.2.0")}};
     }},
    {"a package signed for another version", InstallHelperStatus::other_version,
     [] {
       const auto deb = make_package("obrin", "0.2.0");
       // The package and the argument both say 0.2.0; the signed comment says 0.2.1.
       return Invocation{{deb.string(), "0.2.0", sign(deb, "0.2.1")}};
     }},
    {"a signed package holding another version", InstallHelperStatus::other_version,
     [] {
       const auto deb = make_package("obrin", "0.1.9");
       // The opposite of the case above: the signed comment agrees with the argument, and the
       // control data inside the package says 0.1.9.
       return Invocation{{deb.string(), "0.2.0", sign(deb, "0.2.0")}};
     }},
    {"a package signed without a version, holding another one", InstallHelperStatus::other_version,
     [] {
       const auto deb = make_package("obrin", "0.1.9");
       // With no version in the comment, the package's own 0.1.9 is the only thing left to
       // disagree with the requested 0.2.0.
       return Invocation{{deb.string(), "0.2.0", sign(deb, "")}};
     }},
    {"a missing file", InstallHelperStatus::unreadable_package,
     [] {
       // The third argument was not made by sign(), yet the expected status speaks of the file, so
       // the file has to be opened before the signature is judged.
       return Invocation{{(fresh_folder("none") / "obrin.deb").string(), "0.2.0", "c2ln"}};
     }},
    {"a symbolic link in place of the package", InstallHelperStatus::unreadable_package,
     [] {
       const auto deb = make_package("obrin", "0.2.0");
       const auto link = fresh_folder("link") / "obrin.deb";
       fs::create_symlink(deb, link);
       // The link leads to a good package with a matching signature, so it is refused for being a
       // link and nothing else.
       return Invocation{{link.string(), "0.2.0", sign(deb, "0.2.0")}};
     }},
    {"a named pipe in place of the package", InstallHelperStatus::unreadable_package,
     [] {
       const auto pipe = fresh_folder("pipe") / "obrin.deb";
       // Nothing ever writes to this pipe. A plain blocking open for reading would hang until
       // run() kills the helper after a minute.
       if (mkfifo(pipe.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
       return Invocation{{pipe.string(), "0.2.0", "c2ln"}};
     }},
    {"a folder in place of the package", InstallHelperStatus::unreadable_package,
     [] {
       return Invocation{{fresh_folder("obrin.deb").string(), "0.2.0", "c2ln"}};
     }},
    {"a package larger than the limit", InstallHelperStatus::unreadable_package,
     [] {
       const auto big = fresh_folder("big") / "obrin.deb";
       write_file(big, "");
       // 536,870,913 bytes, the smallest size over the limit.
       fs::resize_file(big, SIZE_LIMIT + 1);  // sparse: nothing is written
       return Invocation{{big.string(), "0.2.0", "c2ln"}};
     }},
    {"two arguments", InstallHelperStatus::usage,
     [] {
       return Invocation{{make_package("obrin", "0.2.0").string(), "0.2.0"}};
     }},
    {"four arguments", InstallHelperStatus::usage,
     [] {
       const auto deb = make_package("obrin", "0.2.0");
       // The first three arguments would install correctly, so the extra one alone must cause the
       // refusal.
       return Invocation{{deb.string(), "0.2.0", sign(deb, "0.2.0"), "--force"}};
     }},
    {"an empty version", InstallHelperStatus::usage,
     [] {
       const auto deb = make_package("obrin", "0.2.0");
       return Invocation{{deb.string(), "", sign(deb, "0.2.0")}};
     }},
    {"a user other than root", InstallHelperStatus::usage,
     [] {
       const auto deb = make_package("obrin", "0.2.0");
       // Everything but the user is in order. Being set, the user id also makes install() run the
       // copied helper and run() give up root before starting it.
       return Invocation{{deb.string(), "0.2.0", sign(deb, "0.2.0")}, {}, uid_t{65534}};
     }},
};

// GoogleTest finds this function through the argument's namespace and prints the case name;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const Refused& refused, std::ostream* out) { *out << refused.name; }

class Refusal : public InstallHelper, public ::testing::WithParamInterface<Refused> {};

TEST_P(Refusal, EndsWithItsStatusAndInstallsNothing) {
  // The invocation is built here, after SetUp has removed the work folder and prepared the record
  // path.
  const auto outcome = install(GetParam().invocation());
  EXPECT_EQ(outcome.status, installer::exit_status(GetParam().status)) << outcome.last_line;
  EXPECT_TRUE(outcome.last_line.starts_with("obrin-install-update: ")) << outcome.last_line;
  EXPECT_FALSE(outcome.apt_arguments) << "apt-get was called";
  // Holds as well when the helper stopped before making the folder, as work_folder_entries()
  // answers an empty list for both.
  EXPECT_EQ(work_folder_entries(), std::vector<std::string>{});
}

std::string case_name(const ::testing::TestParamInfo<Refused>& info) {
  std::string name;
  // GoogleTest accepts only letters, digits and underscores in these names, so "four arguments"
  // becomes four_arguments. Names must also stay unique after the change. The cast is needed
  // because isalnum is undefined for negative char values.
  for (const char c : std::string_view(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::ValuesIn(REFUSED), case_name);

TEST_F(InstallHelper, AFailingPackageManagerEndsWith69AndLeavesNothing) {
  const auto deb = make_package("obrin", "0.2.0");
  const auto outcome = install({{deb.string(), "0.2.0", sign(deb, "0.2.0")}, {"OBRIN_TEST_APT_STATUS=100"}});
  EXPECT_EQ(outcome.status, 69) << outcome.last_line;
  EXPECT_EQ(outcome.last_line, "obrin-install-update: apt-get завершился с кодом 100");
  EXPECT_TRUE(outcome.apt_arguments);
  EXPECT_EQ(work_folder_entries(), std::vector<std::string>{});
}

TEST_F(InstallHelper, SwappingTheUsersFileWhileAptGetRunsChangesNothing) {
  const auto deb = make_package("obrin", "0.2.0");
  // Read before the run, because the user's file is overwritten while apt-get works and can't
  // serve for comparison afterwards.
  const auto signed_bytes = read_file(deb);
  const auto outcome = install({{deb.string(), "0.2.0", sign(deb, "0.2.0")}, {"OBRIN_TEST_APT_SWAP=" + deb.string()}});
  EXPECT_EQ(read_file(deb), "swapped while installing\n");  // the stand-in did swap it
  expect_installed(outcome, signed_bytes);
}

TEST_F(InstallHelper, AptGetGetsACleanEnvironment) {
  const auto deb = make_package("obrin", "0.2.0");
  // Offers the helper values it must not pass on: three names it sets itself or drops, such as
  // DEBIAN_FRONTEND, and others that should disappear altogether, such as APT_CONFIG.
  const auto outcome = install({{deb.string(), "0.2.0", sign(deb, "0.2.0")},
                                {"PATH=/home/user/bin:/usr/bin", "OBRIN_CALLER_SECRET=1", "DEBIAN_FRONTEND=readline",
                                 "APT_CONFIG=/home/user/apt.conf", "LANG=ru_RU.UTF-8"}});
  ASSERT_EQ(outcome.status, 0) << outcome.last_line;
  EXPECT_EQ(outcome.apt_environment.at("PATH"), "/usr/sbin:/usr/bin:/sbin:/bin");
  EXPECT_EQ(outcome.apt_environment.at("DEBIAN_FRONTEND"), "noninteractive");
  EXPECT_EQ(outcome.apt_environment.at("LC_ALL"), "C.UTF-8");
  std::set<std::string> names;
  for (const auto& [name, value] : outcome.apt_environment) names.insert(name);
  names.erase("PWD");  // the stand-in's shell sets it
  EXPECT_EQ(names, (std::set<std::string>{"PATH", "DEBIAN_FRONTEND", "LC_ALL", "OBRIN_TEST_APT_RECORD"}));
}

TEST_F(InstallHelper, AMissingWorkFolderIsMadeRootsAndPrivate) {
  ASSERT_FALSE(fs::exists(WORK_DIR));  // SetUp removed it
  const auto deb = make_package("obrin", "0.2.0");
  expect_installed(install({{deb.string(), "0.2.0", sign(deb, "0.2.0")}}), read_file(deb));
  struct stat info {};
  // lstat does not follow links, so a link to a suitable folder would fail the next check.
  ASSERT_EQ(lstat(WORK_DIR.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_uid, 0u);
  // The mask keeps the set-id and sticky bits too, so the mode has to be exactly 0700.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(InstallHelper, LeftoversOfAKilledRunAreRemoved) {
  fs::create_directories(WORK_DIR / "update-0123456789abcdef");
  write_file(WORK_DIR / "update-0123456789abcdef/obrin-update.deb", "old");
  const auto deb = make_package("obrin", "0.2.0");
  // expect_installed also demands an empty work folder at the end, and that is what proves the old
  // update folder is gone.
  expect_installed(install({{deb.string(), "0.2.0", sign(deb, "0.2.0")}}), read_file(deb));
}

// A work folder that someone else could change under the helper is refused with 70.
struct UnsafeFolder {
  const char* name;
  // Called in the test body, after SetUp has cleared the path, so each function can create its own
  // kind of entry there.
  std::function<void()> make;
};

const UnsafeFolder UNSAFE_FOLDERS[] = {
    {"a symbolic link to a folder",
     [] {
       const auto elsewhere = fresh_folder("elsewhere");
       // The target belongs to root and is private, so it would pass as a work folder by itself.
       // What remains to refuse is the link.
       fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
       fs::create_symlink(elsewhere, WORK_DIR);
     }},
    {"a folder everyone may write",
     [] {
       fs::create_directories(WORK_DIR);
       // Mode 0777 on a folder that root owns, so ownership is right and the permissions alone are
       // wrong.
       fs::permissions(WORK_DIR, fs::perms::all, fs::perm_options::replace);
     }},
    {"a folder of another user",
     [] {
       fs::create_directories(WORK_DIR);
       if (chown(WORK_DIR.c_str(), 65534, 65534) != 0) throw std::runtime_error("chown");
     }},
    {"a file", [] { write_file(WORK_DIR, "not a folder"); }},
};

void PrintTo(const UnsafeFolder& folder, std::ostream* out) { *out << folder.name; }

class UnsafeWorkFolder : public InstallHelper, public ::testing::WithParamInterface<UnsafeFolder> {
 protected:
  void TearDown() override {
    std::error_code ignored;
    // Removes the link itself and leaves its target alone. On a folder that isn't empty this call
    // fails quietly, and the next one clears it.
    fs::remove(WORK_DIR, ignored);  // a link or a file
    fs::remove_all(WORK_DIR, ignored);
    // Overriding hides the base version, so it is called explicitly to remove a copied helper
    // folder if there is one.
    InstallHelper::TearDown();
  }
};

TEST_P(UnsafeWorkFolder, IsRefusedWith70) {
  // Must come before install(), which would otherwise find no folder and let the helper make a
  // proper one.
  GetParam().make();
  const auto deb = make_package("obrin", "0.2.0");
  // The package, version and signature are all good, so status 70 can only be about the work
  // folder.
  const auto outcome = install({{deb.string(), "0.2.0", sign(deb, "0.2.0")}});
  EXPECT_EQ(outcome.status, 70) << outcome.last_line;
  EXPECT_FALSE(outcome.apt_arguments) << "apt-get was called";
}

std::string folder_case_name(const ::testing::TestParamInfo<UnsafeFolder>& info) {
  std::string name;
  // Follows the same naming rule as case_name: "a file" becomes a_file.
  for (const char c : std::string_view(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsafeWorkFolder, ::testing::ValuesIn(UNSAFE_FOLDERS), folder_case_name);

}  // namespace
}  // namespace obrin::install_helper
