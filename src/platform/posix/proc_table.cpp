#include "platform/posix/proc_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <set>
#include <thread>

namespace platform::posix {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Reads a small /proc file with plain system calls (much cheaper than a stream).
std::string read_small_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out;
  char buffer[1024];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return out;
}

bool is_pid_name(const char* name) {
  if (name[0] < '1' || name[0] > '9') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

// Reads a small file of one process (`pid_dir`/`name` below /proc) into `buffer`.
std::string_view read_at(int proc_fd, const std::string& path, char* buffer, std::size_t size) {
  int fd = ::openat(proc_fd, path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t got = ::read(fd, buffer, size);
  ::close(fd);
  return got > 0 ? std::string_view(buffer, static_cast<std::size_t>(got)) : std::string_view();
}

// State and parent from the text of /proc/PID/stat (the name in parentheses may hold ')').
bool parse_stat(std::string_view stat, std::string* name, char& state, pid_t& parent) {
  const std::size_t open = stat.find('(');
  const std::size_t close = stat.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open || close + 4 > stat.size()) {
    return false;
  }
  state = stat[close + 2];
  long ppid = 0;
  for (std::size_t i = close + 4; i < stat.size() && stat[i] >= '0' && stat[i] <= '9'; ++i) ppid = ppid * 10 + (stat[i] - '0');
  parent = static_cast<pid_t>(ppid);
  if (name != nullptr) name->assign(stat.substr(open + 1, close - open - 1));
  return true;
}

bool ended(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

// The process's state letter ('R', 'S', 'T', 'Z'...); 0 when it is gone.
char process_state(pid_t pid) {
  char state = 0;
  pid_t parent = 0;
  if (!parse_stat(read_small_file("/proc/" + std::to_string(pid) + "/stat"), nullptr, state, parent)) return 0;
  return state;
}

// Alive: present and neither a zombie nor being torn down. A zombie has ended; only its exit
// status waits for its parent, so it never counts as running.
bool process_alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  const char state = process_state(pid);
  return state != 0 && !ended(state);
}

// The executable link of one process (`pid_dir`/exe below /proc), " (deleted)" removed; empty
// when it cannot be read (another user's process, a kernel thread, a zombie).
std::string read_executable(int proc_fd, const std::string& dir) {
  char link[4096];
  ssize_t length = ::readlinkat(proc_fd, (dir + "exe").c_str(), link, sizeof link);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof link) return {};
  std::string executable(link, static_cast<std::size_t>(length));
  const std::string_view deleted = " (deleted)";
  if (executable.size() > deleted.size() && executable.ends_with(deleted)) executable.resize(executable.size() - deleted.size());
  return executable;
}

// One process, read through the /proc folder's descriptor. A full entry reads the owner first
// and the executable link only where the kernel lets us (our own processes, or any as root); a
// light entry skips the owner and simply tries the link (the same number of calls for a
// foreign process, one less for every other). With `light`, /proc/PID/stat (the costliest file: the kernel gathers
// times and memory figures for it) is read only when the executable link is missing, which
// is the case of zombies and kernel threads: a process whose link resolves still has its
// memory, so it has not ended. A light entry has no parent (0).
//
// `known` (light entries only): a confirmed name read for this same process (same pid, same
// /proc folder) at an earlier pass. When the executable is still the same, the name is taken from
// it instead of reading /proc/PID/comm again; a program replaced in place (exec) has another
// executable and is read afresh.
bool read_entry(int proc_fd, const char* pid_name, pid_t pid, bool light, ProcessEntry& process,
                const KnownName* known = nullptr) {
  const std::string dir = std::string(pid_name) + "/";
  process.pid = pid;
  process.owner = 0;
  process.executable.clear();
  static const uid_t self_uid = ::geteuid();
  bool may_read_link = true;
  if (!light) {  // a light entry has no owner: one system call less per process
    struct stat info;
    if (::fstatat(proc_fd, pid_name, &info, 0) != 0) return false;
    process.owner = info.st_uid;
    may_read_link = self_uid == 0 || info.st_uid == self_uid;
  }
  if (may_read_link) process.executable = read_executable(proc_fd, dir);
  char buffer[512];
  if (light && known != nullptr && !process.executable.empty() && known->executable == process.executable) {
    process.comm = known->comm;  // the caller passes only names still young enough
    process.parent = 0;
    return true;
  }
  if (light && !process.executable.empty()) {
    process.parent = 0;
    return read_program(
        [&] { return read_executable(proc_fd, dir); },
        [&] {
          std::string_view comm = read_at(proc_fd, dir + "comm", buffer, sizeof buffer);
          if (!comm.empty() && comm.back() == '\n') comm.remove_suffix(1);
          return std::string(comm);
        },
        process.executable, process.comm);
  }
  char state = 0;
  if (!parse_stat(read_at(proc_fd, dir + "stat", buffer, sizeof buffer), &process.comm, state, process.parent)) return false;
  return !ended(state);
}

// The pids listed in /proc (zombies included), in /proc order, with the inode number of each
// process's folder: a cheap read of the folder alone. A folder keeps its number while its process
// lives (an exec does not change it); a pid used again by a new process comes with a new folder.
std::vector<ListedPid> list_pids() {
  std::vector<ListedPid> pids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return pids;
  while (dirent* entry = ::readdir(proc)) {
    if (is_pid_name(entry->d_name)) pids.push_back({static_cast<pid_t>(std::atol(entry->d_name)), entry->d_ino});
  }
  ::closedir(proc);
  return pids;
}

// Reads the entries of these pids (as listed in /proc, in that order), leaving out this process.
// With `names` (light entries), names known from the last pass are used where the process is
// the same and runs the same executable, and `names` is left holding this pass's.
std::vector<ProcessEntry> read_entries(const std::vector<ListedPid>& pids, bool light,
                                       std::unordered_map<pid_t, KnownName>* names = nullptr,
                                       std::chrono::milliseconds name_lifetime = {}) {
  const auto now = std::chrono::steady_clock::now();
  std::vector<ProcessEntry> table;
  const int proc_fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc_fd < 0) return table;
  table.reserve(pids.size());
  std::unordered_map<pid_t, KnownName> seen;
  if (names != nullptr) seen.reserve(pids.size());
  const pid_t self = ::getpid();
  char name[16];
  for (const ListedPid& listed : pids) {
    if (listed.pid == self) continue;
    std::snprintf(name, sizeof name, "%d", static_cast<int>(listed.pid));
    const KnownName* earlier = nullptr;  // the same process at the last pass, its name still young
    if (names != nullptr) {
      auto found = names->find(listed.pid);
      if (found != names->end() && found->second.folder == listed.folder && now - found->second.read_at < name_lifetime) {
        earlier = &found->second;
      }
    }
    const KnownName* known = earlier != nullptr && earlier->confirmed ? earlier : nullptr;
    ProcessEntry process;
    if (!read_entry(proc_fd, name, listed.pid, light, process, known)) continue;
    if (names != nullptr && !process.executable.empty()) {
      const bool kept = known != nullptr && known->executable == process.executable;
      // A name is kept once it is known to belong to its executable: it bears the executable's
      // name, or two passes read the same. A process caught inside an exec may show its new
      // executable beside its old name for a moment; that name is read again at the next pass.
      const bool confirmed = kept || names_agree(process.comm, process.executable) ||
                             (earlier != nullptr && earlier->executable == process.executable && earlier->comm == process.comm);
      seen.emplace(listed.pid, KnownName{listed.folder, process.executable, process.comm, kept ? known->read_at : now, confirmed});
    }
    table.push_back(std::move(process));
  }
  ::close(proc_fd);
  if (names != nullptr) *names = std::move(seen);
  return table;
}

}  // namespace

std::vector<ProcessEntry> list_processes() { return read_entries(list_pids(), false); }

std::string read_command_line(pid_t pid) {
  std::string text = read_small_file("/proc/" + std::to_string(pid) + "/cmdline");
  while (!text.empty() && text.back() == '\0') text.pop_back();
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

RecentProcessTable::RecentProcessTable(std::chrono::milliseconds lifetime, std::chrono::milliseconds name_lifetime)
    : lifetime_(lifetime), name_lifetime_(name_lifetime) {}

std::shared_ptr<const std::vector<ProcessEntry>> RecentProcessTable::refresh_locked() {
  // A kept table is checked against a fresh list of pids; when it no longer holds, the entries
  // are read for that same list (listing /proc a second time would cost as much again).
  std::vector<ListedPid> pids = list_pids();
  const auto now = std::chrono::steady_clock::now();
  if (table_ && now - taken_ < lifetime_ && pids == pids_) return table_;
  table_ = std::make_shared<const std::vector<ProcessEntry>>(read_entries(pids, true, &names_, name_lifetime_));
  pids_ = std::move(pids);
  taken_ = std::chrono::steady_clock::now();
  return table_;
}

std::shared_ptr<const std::vector<ProcessEntry>> RecentProcessTable::get() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (passes_ > 0 && table_) return table_;  // the pass's own look
  return refresh_locked();
}

void RecentProcessTable::invalidate() {
  std::lock_guard<std::mutex> lock(mutex_);
  table_.reset();
  pids_.clear();
}

void RecentProcessTable::begin_pass() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (passes_++ > 0) return;
  refresh_locked();
}

void RecentProcessTable::end_pass() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (passes_ > 0) --passes_;
}

std::string process_key(const std::string& name) {
  std::string key = lower(name);
  if (key.size() > 4 && key.ends_with(".exe")) key.resize(key.size() - 4);
  return key;
}

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal but for the case of ASCII letters (image names are compared as Windows does for them;
// the locale's tolower costs a call per letter, and a pass compares every process ~20 times).
bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// `name` without a trailing ".exe" (any case), as process_key leaves it (before lower-casing).
std::string_view without_exe(std::string_view name) {
  if (name.size() > 4 && same_letters(name.substr(name.size() - 4), ".exe")) name.remove_suffix(4);
  return name;
}

std::string_view base_view(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool names_agree(std::string_view comm, std::string_view executable) {
  const std::string_view file = base_view(executable);
  return !comm.empty() && comm == file.substr(0, 15);
}

ImageMatcher::ImageMatcher(const std::string& image_name) : wanted_(process_key(image_name)), full_(lower(image_name)) {}

bool ImageMatcher::executable(const ProcessEntry& entry) const {
  return !wanted_.empty() && !entry.executable.empty() && same_letters(without_exe(base_view(entry.executable)), wanted_);
}

bool ImageMatcher::operator()(const ProcessEntry& entry) const {
  if (wanted_.empty()) return false;
  if (executable(entry)) return true;
  if (entry.comm.empty()) return false;
  if (same_letters(without_exe(entry.comm), wanted_)) return true;
  // The kernel keeps 15 bytes of the name: "OpenAI Codex.ex" stands for "OpenAI Codex.exe".
  return entry.comm.size() == 15 && full_.size() > 15 && same_letters(std::string_view(full_).substr(0, 15), entry.comm);
}

bool matches_image(const ProcessEntry& entry, const std::string& image_name) {
  return ImageMatcher(image_name)(entry);
}

bool executable_matches(const ProcessEntry& entry, const std::string& image_name) {
  return ImageMatcher(image_name).executable(entry);
}

bool wildcard_match(const std::string& pattern, const std::string& name) {
  const std::string p = lower(pattern), n = lower(name);
  std::size_t pi = 0, ni = 0, star = std::string::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ni;
    } else if (star != std::string::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool matches_pattern_list(const ProcessEntry& entry, const std::string& patterns) {
  std::string exe_name = entry.executable.empty() ? std::string() : process_key(std::string(base_view(entry.executable)));
  std::string comm = process_key(entry.comm);
  std::size_t start = 0;
  while (start <= patterns.size()) {
    std::size_t comma = patterns.find(',', start);
    if (comma == std::string::npos) comma = patterns.size();
    std::string pattern = patterns.substr(start, comma - start);
    while (!pattern.empty() && pattern.front() == ' ') pattern.erase(pattern.begin());
    while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
    if (!pattern.empty()) {
      if (!exe_name.empty() && wildcard_match(pattern, exe_name)) return true;
      if (!comm.empty() && wildcard_match(pattern, comm)) return true;
    }
    start = comma + 1;
  }
  return false;
}

bool owned_by_us(const ProcessEntry& entry) { return entry.owner == ::getuid(); }

std::vector<pid_t> with_descendants(const std::vector<ProcessEntry>& table, const std::vector<pid_t>& roots) {
  const pid_t self = ::getpid();
  std::set<pid_t> chosen(roots.begin(), roots.end());
  bool grew = true;
  while (grew) {
    grew = false;
    for (const auto& entry : table) {
      if (!chosen.count(entry.pid) && chosen.count(entry.parent)) {
        chosen.insert(entry.pid);
        grew = true;
      }
    }
  }
  chosen.erase(self);
  chosen.erase(0);
  chosen.erase(1);
  return {chosen.begin(), chosen.end()};
}

namespace {

// Waits until no pid of the list satisfies `busy`, or the time is up; those still busy.
template <class Busy>
std::vector<pid_t> wait_while(std::vector<pid_t> pids, std::chrono::milliseconds limit, Busy busy) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::erase_if(pids, [&](pid_t pid) { return !busy(pid); });
    if (pids.empty() || std::chrono::steady_clock::now() >= deadline) return pids;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool running_unstopped(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  const char state = process_state(pid);
  return state != 0 && !ended(state) && state != 'T' && state != 't';
}

}  // namespace

void terminate_processes(const std::vector<pid_t>& pids, std::chrono::milliseconds grace, bool with_children) {
  if (pids.empty()) return;
  for (pid_t pid : pids) ::kill(pid, SIGTERM);
  std::vector<pid_t> left = wait_while(pids, grace, process_alive);
  if (left.empty()) return;

  // What outlived the grace period is frozen before it is killed: a process that keeps
  // starting children (a shell loop) could otherwise start one after the last look at the
  // table, and that child, orphaned by the kill, would escape. SIGSTOP cannot be ignored; once
  // every member has really stopped, one more look at the table finds the whole tree.
  std::set<pid_t> frozen;
  for (int round = 0; round < 20; ++round) {
    std::vector<pid_t> members = with_children ? with_descendants(list_processes(), left) : left;
    std::erase_if(members, [](pid_t pid) { return !process_alive(pid); });
    bool grew = false;
    for (pid_t pid : members) {
      if (frozen.insert(pid).second) {
        ::kill(pid, SIGSTOP);
        grew = true;
      }
    }
    left = members;
    if (!grew) break;
    // Signals land asynchronously: wait (bounded; a process stuck in the kernel never stops)
    // until the new members have really stopped before looking again.
    wait_while(members, std::chrono::milliseconds(2000), running_unstopped);
  }
  for (pid_t pid : left) ::kill(pid, SIGKILL);
  // SIGKILL also takes effect asynchronously, slowly on a loaded machine: wait until the
  // processes have ended (a zombie has), bounded for one stuck in the kernel.
  wait_while(left, std::chrono::milliseconds(5000), process_alive);
}

}  // namespace platform::posix
