// One program at a time: the first start of the desktop app listens on a local endpoint; a later
// start finds it there, asks it to bring its window to the front and ends.
//
// Linux: a Unix socket in the person's runtime folder ($XDG_RUNTIME_DIR/vornic-ai/instance.sock,
// the folder 0700; /tmp/vornic-ai-<uid> when there is no runtime folder). Requests are taken only
// from processes of the same user (the socket's peer credentials).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace app {

inline constexpr const char* kShowRequest = "show\n";

class SingleInstance {
 public:
  enum class Role { primary, secondary };

  // Becomes the one instance at `socket_path`, or tells the running one to show its window.
  // A socket left behind by an instance that ended is replaced. Fails (nullopt) only when
  // neither is possible; the caller then runs on its own.
  static std::optional<SingleInstance> acquire(const std::filesystem::path& socket_path);

  // The default endpoint of this user.
  static std::filesystem::path default_socket_path();

  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  SingleInstance(const SingleInstance&) = delete;
  ~SingleInstance();

  Role role() const { return role_; }
  // The listening descriptor of the primary (for the event loop), -1 for a secondary.
  int fd() const { return fd_; }
  // Takes one waiting connection; true when it was a show request of the same user.
  bool take_request();

 private:
  SingleInstance(Role role, int fd, std::filesystem::path path) : role_(role), fd_(fd), path_(std::move(path)) {}
  Role role_;
  int fd_;
  std::filesystem::path path_;
};

}  // namespace app
