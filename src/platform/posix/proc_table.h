// The Linux process table from /proc: names, executables, parents; matching by image name
// (".exe" optional, any case) and by wildcard patterns; stopping with SIGTERM then SIGKILL.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::posix {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  uid_t owner = 0;
  std::string comm;        // /proc/PID/comm (at most 15 bytes)
  std::string executable;  // /proc/PID/exe resolved, " (deleted)" removed; empty when unreadable
};

// Every live process except this one, in /proc order. Zombies (ended, waiting for their
// parent to collect the exit status) are left out: they no longer run.
std::vector<ProcessEntry> list_processes();

// A pid as /proc lists it, with the inode number of the process's folder there.
struct ListedPid {
  pid_t pid = 0;
  ino_t folder = 0;
  bool operator==(const ListedPid&) const = default;
};

// A process's name as an earlier pass read it, with what identifies the process and its program.
struct KnownName {
  ino_t folder = 0;
  std::string executable;
  std::string comm;
  std::chrono::steady_clock::time_point read_at;  // when /proc/PID/comm was read
  bool confirmed = false;  // known to belong to this executable (see RecentProcessTable)
};

// Whether a process name is the executable's file name (the kernel keeps its first 15 bytes).
bool names_agree(std::string_view comm, std::string_view executable);

// Reads what a process runs so that its name and its executable belong to the same program.
// The two are separate files of /proc and a process may replace its program (exec) between the
// two reads: `executable` holds the link read first; the name is read, and unless it is the
// executable's own name the link is read again, the reading repeated while it changes (a few
// times at most). False when the process went away (no name).
template <class ReadLink, class ReadName>
bool read_program(ReadLink read_link, ReadName read_name, std::string& executable, std::string& comm) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    comm = read_name();
    if (comm.empty()) return false;  // gone meanwhile
    if (names_agree(comm, executable)) return true;
    std::string again = read_link();
    if (again.empty()) return false;  // gone meanwhile
    if (again == executable) return true;
    executable = std::move(again);
  }
  return true;  // still changing: the last reading, whose name the next pass reads again
}

// A process table reused for a short time, so that one detection pass (a running check per
// client plus the discovery of executables) reads /proc about once instead of twenty times.
// A kept table is reused only while it is younger than `lifetime` AND the set of pids in /proc
// is unchanged (a cheap read of the folder alone): a process started or reaped since is seen at
// once. What a kept table can miss is a process that replaced its program in place (exec
// without a new pid) or became a zombie, for at most `lifetime`. Whoever stops processes
// calls invalidate() afterwards, so a check after a stop always reads the live table.
// Its entries are read lightly: names and executables, no owner and no parent (0). A process
// seen at an earlier pass with the same pid, the same /proc folder (a reused pid comes with a new
// one) and the same executable (an exec in place changes it) keeps the name read then: every pass
// reads each executable link, but /proc/PID/comm only for new processes, replaced programs and
// names older than `name_lifetime`. A name is kept only once it is known to belong to its
// executable: it is the executable's own name, or two passes read the same (a script's name, or
// a process caught inside an exec, which shows its new executable beside its old name for a
// moment). What a kept name can miss, for at most `name_lifetime`, is a process
// that renamed itself (prctl) or replaced its program in place by another script of the same
// interpreter (a shell script exec-ing another shell script).
class RecentProcessTable {
 public:
  explicit RecentProcessTable(std::chrono::milliseconds lifetime,
                              std::chrono::milliseconds name_lifetime = std::chrono::seconds(30));
  std::shared_ptr<const std::vector<ProcessEntry>> get();
  void invalidate();
  // A detection pass: one look at the table when the pass begins, handed to every check of the
  // pass without looking at /proc again (passes may nest; the outermost one decides).
  void begin_pass();
  void end_pass();

 private:
  std::shared_ptr<const std::vector<ProcessEntry>> refresh_locked();
  std::mutex mutex_;
  int passes_ = 0;
  std::chrono::milliseconds lifetime_;
  std::chrono::milliseconds name_lifetime_;
  std::chrono::steady_clock::time_point taken_{};
  std::vector<ListedPid> pids_;
  std::unordered_map<pid_t, KnownName> names_;
  std::shared_ptr<const std::vector<ProcessEntry>> table_;
};

// Lower-case name without a trailing ".exe" (any case).
std::string process_key(const std::string& name);

// Whether the process answers to this image name: the executable's file name or the process
// name (no ".exe", any case; a 15-byte process name matches a longer image name's start).
bool matches_image(const ProcessEntry& entry, const std::string& image_name);

// Whether the executable file itself has this image name (no ".exe", any case). Paths are
// reported only for these: a client run by an interpreter (node, wine) names its process
// after itself, but its executable is the interpreter, which is no launch target.
bool executable_matches(const ProcessEntry& entry, const std::string& image_name);

// matches_image / executable_matches for one image name against many entries, without
// allocating per entry (a detection pass checks every process about twenty times).
class ImageMatcher {
 public:
  explicit ImageMatcher(const std::string& image_name);
  bool operator()(const ProcessEntry& entry) const;    // matches_image
  bool executable(const ProcessEntry& entry) const;    // executable_matches

 private:
  std::string wanted_;  // process_key of the image name
  std::string full_;    // the image name in lower case
};

// Wildcard match ('*', '?'), case-insensitive, of a pattern against a name.
bool wildcard_match(const std::string& pattern, const std::string& name);
// Whether the process name matches any pattern of the comma-separated list.
bool matches_pattern_list(const ProcessEntry& entry, const std::string& patterns);

// /proc/PID/cmdline with its NUL separators turned into spaces (no trailing one); "" when it
// cannot be read (gone, a kernel thread, a zombie).
std::string read_command_line(pid_t pid);

// Whether this user may stop the process (its owner is us).
bool owned_by_us(const ProcessEntry& entry);

// The processes and all their descendants (pids), never this process.
std::vector<pid_t> with_descendants(const std::vector<ProcessEntry>& table, const std::vector<pid_t>& roots);

// SIGTERM to each, waits up to `grace` for them to end; the rest (with, when `with_children`,
// every descendant, including children started during the grace period) are frozen with
// SIGSTOP until the tree stops growing, then killed with SIGKILL. Returns once they have
// ended (bounded for a process stuck in the kernel).
void terminate_processes(const std::vector<pid_t>& pids, std::chrono::milliseconds grace, bool with_children);

}  // namespace platform::posix
