// The Linux process table from /proc: names, executables, parents; matching by image name
// (".exe" optional, any case) and by wildcard patterns; stopping with SIGTERM then SIGKILL.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace platform::posix {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  uid_t owner = 0;
  std::string comm;        // /proc/PID/comm (at most 15 bytes)
  std::string executable;  // /proc/PID/exe resolved, " (deleted)" removed; empty when unreadable
};

// Every live (not zombie) process except this one, in /proc order.
std::vector<ProcessEntry> list_processes();

// Whether any live process (not this one) answers to this image name; reads only what it
// needs per process.
bool any_process_matches(const std::string& image_name);

// Lower-case name without a trailing ".exe" (any case).
std::string process_key(const std::string& name);

// Whether the process answers to this image name: the executable's file name or the process
// name (no ".exe", any case; a 15-byte process name matches a longer image name's start).
bool matches_image(const ProcessEntry& entry, const std::string& image_name);

// Whether the executable file itself has this image name (no ".exe", any case). Paths are
// reported only for these: a client run by an interpreter (node, wine) names its process
// after itself, but its executable is the interpreter, which is no launch target.
bool executable_matches(const ProcessEntry& entry, const std::string& image_name);

// Wildcard match ('*', '?'), case-insensitive, of a pattern against a name.
bool wildcard_match(const std::string& pattern, const std::string& name);
// Whether the process name matches any pattern of the comma-separated list.
bool matches_pattern_list(const ProcessEntry& entry, const std::string& patterns);

// Whether this user may stop the process (its owner is us).
bool owned_by_us(const ProcessEntry& entry);

// The processes and all their descendants (pids), never this process.
std::vector<pid_t> with_descendants(const std::vector<ProcessEntry>& table, const std::vector<pid_t>& roots);

// SIGTERM to each, waits up to `grace` for them to end, then SIGKILL to the rest.
void terminate_processes(const std::vector<pid_t>& pids, std::chrono::milliseconds grace);

}  // namespace platform::posix
