// Single instance on Linux: an exclusive lock on a file in the user's runtime folder marks the
// first copy, which listens on a Unix socket beside it. A later copy connects, sends its
// activation token, working directory and arguments, and ends. Both ends check that the
// peer runs as the same user.
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/handover_codec.h"
#include "platform/linux/folders.h"
#include "platform/linux/unique_fd.h"

namespace obrin {
namespace {

constexpr std::size_t MAX_MESSAGE_BYTES = 1 << 20;
constexpr int CONNECT_TRIES = 40;
constexpr auto CONNECT_PAUSE = std::chrono::milliseconds(25);

using FileDescriptor = linux_desktop::UniqueFd;

bool peer_is_same_user(int socket_fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return fail("the runtime folder's path is too long for a socket");
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// The token of the desktop's start-up notification (X11) or activation (Wayland) of this process.
std::string desktop_activation_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
    if (const char* value = std::getenv(name); value && *value) return value;
  return {};
}

bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// A message ends when the sender closes its end; a sender that stalls is dropped after a while.
std::optional<std::string> receive_all(int fd) {
  timeval limit{.tv_sec = 5, .tv_usec = 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string message;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return message;
    message.append(buffer, static_cast<std::size_t>(n));
    if (message.size() > MAX_MESSAGE_BYTES) return std::nullopt;
  }
}

class LinuxClaim final : public SingleInstanceClaim {
 public:
  LinuxClaim(FileDescriptor lock, FileDescriptor listener, std::filesystem::path socket_path,
             std::function<void(Handover)> on_handover)
      : lock_(std::move(lock)), listener_(std::move(listener)), socket_path_(std::move(socket_path)) {
    thread_ = std::thread([this, on_handover = std::move(on_handover)] { serve(on_handover); });
  }

  ~LinuxClaim() override {
    stopping_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::unlink(socket_path_.c_str());
  }

 private:
  void serve(const std::function<void(Handover)>& on_handover) {
    while (!stopping_) {
      FileDescriptor peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // the listener was shut down
      }
      if (!peer_is_same_user(peer.get())) continue;
      if (auto message = receive_all(peer.get())) on_handover(decode_handover(*message, HandoverToken::first_field));
    }
  }

  FileDescriptor lock_;
  FileDescriptor listener_;
  std::filesystem::path socket_path_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

Result<std::filesystem::path> private_folder() {
  if (auto runtime = linux_desktop::xdg_runtime_dir()) return runtime;
  // Without a runtime folder, a folder of the user's own in the cache folder serves.
  auto cache = linux_desktop::xdg_cache_home();
  if (!cache) return cache;
  std::error_code error;
  std::filesystem::create_directories(*cache, error);
  if (error) return fail("cannot create " + cache->string() + ": " + error.message());
  return cache;
}

void hand_over(const sockaddr_un& address, const Handover& own) {
  for (int attempt = 0; attempt < CONNECT_TRIES; ++attempt) {
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      if (!peer_is_same_user(fd.get())) return;
      Handover message = own;
      if (message.activation_token.empty()) message.activation_token = desktop_activation_token();
      send_all(fd.get(), encode_handover(message, HandoverToken::first_field));
      return;
    }
    std::this_thread::sleep_for(CONNECT_PAUSE);
  }
}

}  // namespace

Result<SingleInstanceOutcome> claim_single_instance(const std::string& identifier, const Handover& own,
                                                    std::function<void(Handover)> on_handover) {
  auto folder = private_folder();
  if (!folder) return fail(folder.error());
  const auto lock_path = *folder / (identifier + ".lock");
  const auto socket_path = *folder / (identifier + ".socket");
  auto address = socket_address(socket_path);
  if (!address) return fail(address.error());

  FileDescriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return fail("cannot open " + lock_path.string() + ": " + std::strerror(errno));
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return fail("cannot lock " + lock_path.string() + ": " + std::strerror(errno));
    hand_over(*address, own);
    return SingleInstanceOutcome{};
  }

  // We hold the lock, so any socket file left there belongs to a copy that has ended.
  ::unlink(socket_path.c_str());
  FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return fail(std::string("cannot create a socket: ") + std::strerror(errno));
  const mode_t old_mask = ::umask(0077);
  const int bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  ::umask(old_mask);
  if (bound != 0 || ::listen(listener.get(), 8) != 0)
    return fail("cannot listen on " + socket_path.string() + ": " + std::strerror(errno));

  return SingleInstanceOutcome{
      std::make_unique<LinuxClaim>(std::move(lock), std::move(listener), socket_path, std::move(on_handover))};
}

}  // namespace obrin
