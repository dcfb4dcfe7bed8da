/*
 * Starts child processes by two routes. run_and_capture and open_with_default_handler share a
 * posix_spawnp helper that hands back a pid and the read end of a pipe; they must then drain and
 * close that pipe and reap the pid. start_detached forks twice instead and uses its pipe only to
 * learn whether exec worked. In both routes the parent closes its own write end before reading,
 * because end of file arrives only once no process holds one.
 */
#include "platform/posix/spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace platform::posix {
namespace {

std::string error_text(int code) { return std::strerror(code); }

// The pointers refer to the strings in `program` and `args`, so both must outlive the exec call;
// the nullptr ends the list.
std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// An exit with 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      out.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return out;
}

struct SpawnedChild {
  pid_t pid = -1;
  int error = 0;
  int read_fd = -1;  // the child's stdout (capture) or stderr (handler)
};

// posix_spawnp with stdin from /dev/null, one stream into a pipe and the other to /dev/null.
SpawnedChild spawn_with_pipe(const std::string& program, const std::vector<std::string>& args,
                             const std::string& working_dir, int piped_stream) {
  SpawnedChild child;
  int fds[2];
  // Close-on-exec keeps both ends out of programs started elsewhere; the copy that dup2 makes for
  // the child lacks the flag and so survives exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    child.error = errno;
    return child;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], piped_stream);
  posix_spawn_file_actions_addopen(&actions, piped_stream == 1 ? 2 : 1, "/dev/null", O_WRONLY, 0);
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Ignored and blocked signals are inherited across exec, so SIGPIPE returns to its default and
  // the mask is emptied. Both settings take effect only through the flags set below.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  auto argv = make_argv(program, args);
  int result = ::posix_spawnp(&child.pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (result != 0) {
    ::close(fds[0]);
    // posix_spawnp returns its error number and leaves the pid unspecified on failure, while the
    // callers test for a negative pid.
    child.pid = -1;
    child.error = result;
    return child;
  }
  child.read_fd = fds[0];
  return child;
}

}  // namespace

CapturedRun run_and_capture(const std::string& program, const std::vector<std::string>& args,
                            const std::string& working_dir) {
  CapturedRun run;
  SpawnedChild child = spawn_with_pipe(program, args, working_dir, 1);
  if (child.pid < 0) {
    run.error = error_text(child.error);
    return run;
  }
  run.started = true;
  // Reading comes before waiting: a child that fills the pipe would block in write and never exit.
  run.output = read_all(child.read_fd);
  ::close(child.read_fd);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exit_code = exit_code_of(status);
  return run;
}

vornic::Result<void> start_detached(const std::string& path, const std::vector<std::string>& args,
                                    const std::string& working_dir) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return vornic::fail(error_text(errno));
  // Built before fork, because allocating in the child of a multithreaded process can deadlock.
  auto argv = make_argv(path, args);
  const char* folder = working_dir.empty() ? nullptr : working_dir.c_str();
  pid_t child = ::fork();
  if (child < 0) {
    int code = errno;
    ::close(report[0]);
    ::close(report[1]);
    return vornic::fail(error_text(code));
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    ::close(report[0]);
    ::setsid();
    // The middle process exits at once, so the grandchild is not ours to reap. It is not a session
    // leader either, so opening a terminal does not make that its controlling one.
    pid_t grandchild = ::fork();
    if (grandchild != 0) {
      if (grandchild < 0) {
        int code = errno;
        (void)!::write(report[1], &code, sizeof code);
      }
      ::_exit(0);
    }
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    if (folder != nullptr && ::chdir(folder) != 0) {
      int code = errno;
      (void)!::write(report[1], &code, sizeof code);
      ::_exit(127);
    }
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
      // If a standard stream was closed, open may return 0, 1 or 2, and closing that would undo
      // the redirection.
      if (null_fd > 2) ::close(null_fd);
    }
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(path.c_str(), argv.data());
    // Reached only when execv fails. report[1] still works here because close_range merely marked
    // it close-on-exec.
    int code = errno;
    (void)!::write(report[1], &code, sizeof code);
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int code = 0;
  ssize_t got;
  // A successful exec closes the last write end, so read returns 0; a failed step delivers a whole
  // int holding its errno.
  do {
    got = ::read(report[0], &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof code)) return vornic::fail(error_text(code));
  return {};
}

vornic::Result<void> open_with_default_handler(const std::string& item, std::chrono::milliseconds wait) {
  // The handlers read a leading '-' as an option of their own.
  if (item.empty() || item.front() == '-') return vornic::fail("not an address or path: " + item);
  SpawnedChild child = spawn_with_pipe("xdg-open", {item}, "", 2);
  if (child.pid < 0 && child.error == ENOENT) child = spawn_with_pipe("gio", {"open", item}, "", 2);
  if (child.pid < 0) return vornic::fail(error_text(child.error));

  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::string errors;
  int status = 0;
  bool pipe_open = true;
  for (;;) {
    pid_t done = ::waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // Still busy (some handlers stay in the foreground): leave it running, reap it later.
      int fd = child.read_fd;
      pid_t pid = child.pid;
      // The thread keeps draining the pipe so the handler cannot block on a full one, then reaps
      // it. It copies pid and fd because `child` ends with this call.
      std::thread([pid, fd] {
        if (fd >= 0) {
          (void)read_all(fd);
          ::close(fd);
        }
        int ignored = 0;
        ::waitpid(pid, &ignored, 0);
      }).detach();
      return {};
    }
    if (pipe_open) {
      pollfd watch{child.read_fd, POLLIN, 0};
      // The 50 ms cap lets the loop notice an exit even while a descendant keeps the pipe open and
      // silent.
      int ready = ::poll(&watch, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
      if (ready > 0) {
        char buffer[1024];
        ssize_t got = ::read(child.read_fd, buffer, sizeof buffer);
        if (got > 0) {
          errors.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
          // End of file does not mean the handler has exited; from now on the loop sleeps, since
          // poll would return immediately.
          pipe_open = false;
        }
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (pipe_open) {
    // A descendant may still hold the write end, so a blocking read could hang here.
    int flags = ::fcntl(child.read_fd, F_GETFL);
    ::fcntl(child.read_fd, F_SETFL, flags | O_NONBLOCK);
    char buffer[1024];
    ssize_t got;
    while ((got = ::read(child.read_fd, buffer, sizeof buffer)) > 0) errors.append(buffer, static_cast<std::size_t>(got));
  }
  if (child.read_fd >= 0) ::close(child.read_fd);
  int code = exit_code_of(status);
  if (code == 0) return {};
  while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r' || errors.back() == ' ')) errors.pop_back();
  // Only the last line is reported: "a\nb\n" is trimmed to "a\nb" and gives "b".
  if (std::size_t line = errors.rfind('\n'); line != std::string::npos) errors = errors.substr(line + 1);
  if (errors.empty()) errors = "default handler exited with code " + std::to_string(code);
  return vornic::fail(errors);
}

}  // namespace platform::posix
