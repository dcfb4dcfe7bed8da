#include "platform/posix/proc_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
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

std::string read_link(const std::string& path) {
  std::string buffer(4096, '\0');
  ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (length <= 0) return {};
  buffer.resize(static_cast<std::size_t>(length));
  const std::string deleted = " (deleted)";
  if (buffer.size() > deleted.size() && buffer.ends_with(deleted)) buffer.resize(buffer.size() - deleted.size());
  return buffer;
}

// State and parent from /proc/PID/stat; the name in parentheses may itself hold ')'.
bool read_stat(const std::string& dir, char& state, pid_t& parent) {
  std::string stat = read_small_file(dir + "/stat");
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 > stat.size()) return false;
  std::istringstream rest(stat.substr(close + 2));
  long ppid = 0;
  if (!(rest >> state >> ppid)) return false;
  parent = static_cast<pid_t>(ppid);
  return true;
}

std::string base_name(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool process_alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  char state = 0;
  pid_t parent = 0;
  if (!read_stat("/proc/" + std::to_string(pid), state, parent)) return false;
  return state != 'Z' && state != 'X';
}

}  // namespace

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> table;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return table;
  const pid_t self = ::getpid();
  while (dirent* entry = ::readdir(proc)) {
    const char* name = entry->d_name;
    if (!std::all_of(name, name + std::char_traits<char>::length(name),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }) ||
        name[0] == '\0') {
      continue;
    }
    ProcessEntry process;
    process.pid = static_cast<pid_t>(std::stol(name));
    if (process.pid == self) continue;
    std::string dir = std::string("/proc/") + name;
    char state = 0;
    if (!read_stat(dir, state, process.parent) || state == 'Z' || state == 'X') continue;
    struct stat info;
    if (::stat(dir.c_str(), &info) != 0) continue;
    process.owner = info.st_uid;
    process.comm = read_small_file(dir + "/comm");
    if (!process.comm.empty() && process.comm.back() == '\n') process.comm.pop_back();
    process.executable = read_link(dir + "/exe");
    table.push_back(std::move(process));
  }
  ::closedir(proc);
  return table;
}

bool any_process_matches(const std::string& image_name) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  const std::string self = std::to_string(::getpid());
  bool found = false;
  while (!found) {
    dirent* entry = ::readdir(proc);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (name[0] < '1' || name[0] > '9' || self == name) continue;
    const std::string dir = std::string("/proc/") + name;
    ProcessEntry process;
    process.comm = read_small_file(dir + "/comm");
    if (!process.comm.empty() && process.comm.back() == '\n') process.comm.pop_back();
    bool candidate = false;
    if (!process.comm.empty()) {
      ProcessEntry by_name = process;
      candidate = matches_image(by_name, image_name);
    }
    if (!candidate) {
      process.executable = read_link(dir + "/exe");
      candidate = !process.executable.empty() && executable_matches(process, image_name);
    }
    if (!candidate) continue;
    char state = 0;
    pid_t parent = 0;
    found = read_stat(dir, state, parent) && state != 'Z' && state != 'X';
  }
  ::closedir(proc);
  return found;
}

std::string process_key(const std::string& name) {
  std::string key = lower(name);
  if (key.size() > 4 && key.ends_with(".exe")) key.resize(key.size() - 4);
  return key;
}

bool matches_image(const ProcessEntry& entry, const std::string& image_name) {
  const std::string wanted = process_key(image_name);
  if (wanted.empty()) return false;
  if (!entry.executable.empty() && process_key(base_name(entry.executable)) == wanted) return true;
  if (entry.comm.empty()) return false;
  const std::string comm = process_key(entry.comm);
  if (comm == wanted) return true;
  // The kernel keeps 15 bytes of the name: "OpenAI Codex.ex" stands for "OpenAI Codex.exe".
  const std::string full = lower(image_name);
  return entry.comm.size() == 15 && full.size() > 15 && full.compare(0, 15, lower(entry.comm)) == 0;
}

bool executable_matches(const ProcessEntry& entry, const std::string& image_name) {
  const std::string wanted = process_key(image_name);
  return !wanted.empty() && !entry.executable.empty() && process_key(base_name(entry.executable)) == wanted;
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
  std::string exe_name = entry.executable.empty() ? std::string() : process_key(base_name(entry.executable));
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

void terminate_processes(const std::vector<pid_t>& pids, std::chrono::milliseconds grace) {
  if (pids.empty()) return;
  for (pid_t pid : pids) ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  std::vector<pid_t> left = pids;
  while (!left.empty()) {
    std::erase_if(left, [](pid_t pid) { return !process_alive(pid); });
    if (left.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (left.empty()) return;
  for (pid_t pid : left) ::kill(pid, SIGKILL);
  // SIGKILL takes effect asynchronously: give the kernel a moment to end them.
  const auto kill_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < kill_deadline) {
    std::erase_if(left, [](pid_t pid) { return !process_alive(pid); });
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace platform::posix
