/*
 * Uses one Unix socket to decide whether this process is the primary instance or a later start.
 * acquire first tries to reach a listener and binds the path itself only when none answers. The
 * primary then watches fd() in its event loop and calls take_request for waiting connections,
 * while a secondary has already delivered its message inside acquire. Both ends check the peer's
 * user id before they exchange anything.
 */
#include "app/single_instance.h"

#ifndef _WIN32

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace app {

namespace fs = std::filesystem;

namespace {

bool fill_address(const fs::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // A length equal to the array is refused as well, because the terminating NUL needs a byte: with
  // Linux's 108 bytes the longest path is 107.
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

bool same_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // A failed query counts as a different user.
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == getuid();
}

// Connects and sends the show request; true when a running instance took it.
bool ask_running_instance(const sockaddr_un& address) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool told = false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && same_user(fd)) {
    const std::size_t size = std::strlen(kShowRequest);
    // MSG_NOSIGNAL turns a peer that has already closed into an error return; otherwise SIGPIPE
    // would end this process.
    told = send(fd, kShowRequest, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
  }
  close(fd);
  return told;
}

// The folder of the socket: created 0700 when missing; an existing one must be ours and closed to others.
bool private_folder(const fs::path& folder) {
  // mkdir creates only the last component, so the parent must already exist.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // lstat does not follow a symbolic link, so a link placed under this name fails the directory
  // test.
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) return false;
  if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

fs::path SingleInstance::default_socket_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/') return fs::path(runtime) / "vornic-ai" / "instance.sock";
  return fs::path("/tmp") / ("vornic-ai-" + std::to_string(getuid())) / "instance.sock";
}

std::optional<SingleInstance> SingleInstance::acquire(const fs::path& socket_path) {
  sockaddr_un address{};
  if (!fill_address(socket_path, address) || !private_folder(socket_path.parent_path())) return std::nullopt;
  // With a leftover socket the first round gets no answer, bind reports EADDRINUSE, and the file
  // is unlinked; the second round can then bind.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (ask_running_instance(address)) return SingleInstance(Role::secondary, -1, socket_path);
    // Non-blocking, so accept4 in take_request returns at once when no connection is waiting.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      if (listen(fd, 8) == 0) return SingleInstance(Role::primary, fd, socket_path);
      close(fd);
      return std::nullopt;
    }
    // Saved before close, which may overwrite errno.
    const int error = errno;
    close(fd);
    if (error != EADDRINUSE) return std::nullopt;
    // Nobody answered on a socket that exists: left behind by an instance that ended. Another
    // start may be replacing it at this moment, hence the new attempt rather than a plain bind.
    if (!ask_running_instance(address)) unlink(socket_path.c_str());
  }
  return std::nullopt;
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : role_(other.role_), fd_(other.fd_), path_(std::move(other.path_)) {
  // Disarms the source: its destructor would otherwise close the descriptor and unlink the socket
  // now owned by this object.
  other.fd_ = -1;
  other.path_.clear();
}

SingleInstance::~SingleInstance() {
  // A secondary holds -1 and leaves here, so it never removes the primary's socket file.
  if (fd_ < 0) return;
  close(fd_);
  if (role_ == Role::primary && !path_.empty()) unlink(path_.c_str());
}

bool SingleInstance::take_request() {
  if (fd_ < 0) return false;
  const int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return false;
  bool show = false;
  if (same_user(peer)) {
    pollfd wait{peer, POLLIN, 0};
    char buffer[16] = {};
    // The accepted socket is blocking, so this wait limits how long a silent peer can hold up the
    // event loop to 500 ms. A peer that hangs up also wakes poll; recv then returns 0 and the
    // request is not counted.
    if (poll(&wait, 1, 500) == 1) {
      const ssize_t got = recv(peer, buffer, sizeof buffer - 1, 0);
      show = got > 0 && std::string(buffer, static_cast<std::size_t>(got)) == kShowRequest;
    }
  }
  close(peer);
  return show;
}

}  // namespace app

#endif  // !_WIN32
