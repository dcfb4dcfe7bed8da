// Starting programs on Linux without a shell: run and capture, start detached in a new
// session, hand an item to the desktop's default handler.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/result.h"

namespace platform::posix {

struct CapturedRun {
  bool started = false;
  std::string error;   // why it could not start
  int exit_code = -1;  // 128 + signal when killed by one
  std::string output;  // standard output
};

// Runs `program` (searched on PATH when it has no slash) with `args`, stdin from /dev/null,
// waits for it and captures its standard output.
CapturedRun run_and_capture(const std::string& program, const std::vector<std::string>& args,
                            const std::string& working_dir = "");

// Starts `path` with `args` in a new session, detached from us (double fork, setsid), its
// standard streams on /dev/null, in `working_dir` (empty: ours). Fails with the system's
// error text when the folder cannot be entered or the file cannot be executed.
vornic::Result<void> start_detached(const std::string& path, const std::vector<std::string>& args,
                                    const std::string& working_dir);

// Hands one item (address, file or folder) to the desktop's default handler: xdg-open, or
// `gio open` where xdg-open is missing. The item is one argv element; no shell runs. Waits up
// to `wait` for the handler's verdict; a handler still running then counts as success.
vornic::Result<void> open_with_default_handler(const std::string& item,
                                               std::chrono::milliseconds wait = std::chrono::milliseconds(4000));

}  // namespace platform::posix
