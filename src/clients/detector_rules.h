// The rules the desktop clients' detectors share, for the detector and the clients' rooms.
#pragma once

#include "clients/detector.h"

namespace clients::detector {

// Whether a custom path has any text besides white space.
bool has_text(const std::optional<std::string>& custom_path);
// The record with the fixed fields set and the running check done.
DetectedClientInfo base_record(const ClientSpec& spec, const fs::path& config_path);
// The record marked installed, with its path, version label and source.
DetectedClientInfo& found(DetectedClientInfo& info, std::optional<std::string> install_path, std::string version,
                          const char* source);
// The rules shared by every desktop detector: running process, then shortcut.
bool try_process_and_shortcut(DetectedClientInfo& info, const ClientSpec& spec, const ProcessList& procs,
                              const ShortcutList& shortcuts);
// The first location that exists; relative paths (folders this system lacks) are skipped.
std::optional<fs::path> first_existing(const std::vector<fs::path>& locations);

}  // namespace clients::detector
