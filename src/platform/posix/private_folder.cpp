/*
 * Makes a chain of folders owner-only, then strips wider access from what the last one already
 * holds. The chain is built and checked outermost first, and a failure there ends the call with
 * the errno text. The walk inside is best effort: entries it cannot read or change are passed over
 * silently.
 */
#include "platform/posix/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace platform::posix {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Tightens the entries of the open folder `dir_fd`, recursively, without following links.
void tighten_inside(int dir_fd, int depth) {
  if (depth > 64) return;
  // closedir also closes the descriptor its stream took over, so the stream gets a duplicate and
  // dir_fd stays usable for the openat calls below.
  DIR* dir = fdopendir(dup(dir_fd));
  if (dir == nullptr) return;
  std::vector<std::string> folders;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat info {};
    if (fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      // Done before the descent, since a folder without owner read permission could not be opened.
      if ((info.st_mode & 07777) != kFolderMode) fchmodat(dir_fd, name, kFolderMode, 0);
      folders.emplace_back(name);
    } else if (S_ISREG(info.st_mode)) {
      // Only removes bits: 0755 becomes 0600, while 0400 stays 0400.
      if ((info.st_mode & 07777 & ~kFileMode) != 0) fchmodat(dir_fd, name, info.st_mode & kFileMode, 0);
    }
  }
  closedir(dir);
  for (const auto& name : folders) {
    const int child = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;
    tighten_inside(child, depth + 1);
    close(child);
  }
}

}  // namespace

vornic::Result<void> make_private_folder(const fs::path& folder, int levels) {
  // the program's own components, outermost first
  std::vector<fs::path> own;
  fs::path at = folder;
  for (int i = 0; i < levels && !at.empty() && at.has_relative_path(); ++i) {
    own.insert(own.begin(), at);
    at = at.parent_path();
  }
  if (own.empty()) return vornic::fail(std::strerror(EINVAL));
  std::error_code error;
  // The error is dropped because a parent still missing makes the first mkdir below fail.
  fs::create_directories(own.front().parent_path(), error);
  for (const auto& component : own) {
    if (mkdir(component.c_str(), kFolderMode) != 0 && errno != EEXIST) return vornic::fail(std::strerror(errno));
    struct stat info {};
    if (lstat(component.c_str(), &info) != 0) return vornic::fail(std::strerror(errno));
    if (S_ISLNK(info.st_mode)) continue;  // the person's own arrangement
    if (!S_ISDIR(info.st_mode)) return vornic::fail(std::strerror(ENOTDIR));
    if ((info.st_mode & 07777) != kFolderMode && chmod(component.c_str(), kFolderMode) != 0) {
      return vornic::fail(std::strerror(errno));
    }
  }
  // A final component that is a link is followed here, so its target's contents are tightened too.
  const int dir_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return vornic::fail(std::strerror(errno));
  tighten_inside(dir_fd, 0);
  close(dir_fd);
  return {};
}

}  // namespace platform::posix
