// The PowerShell scripts the Windows layer runs, and the reading of their output. Every value
// inserted stands inside a single-quoted literal with its quotes doubled.
#pragma once

#include <string>

#include "platform/os.h"

namespace platform::windows {

// The discovery script: running client processes, shortcuts, Start-menu apps.
const std::string& discovery_script();
// Reads the discovery script's output (raw bytes) into a snapshot.
DiscoverySnapshot parse_discovery_output(const std::string& output);

// Start-menu app through Explorer.
std::string start_app_script(const std::string& target);
// A link through its protocol handler.
std::string open_link_script(const std::string& target);
// A file with its working folder; a ".lnk" file without one.
std::string start_file_script(const std::string& path, const std::string& working_dir);
// Stop by a fixed pattern list (inserted unquoted so commas and wildcards apply).
std::string stop_matching_script(const std::string& pattern);
// Path of the first running process with this name.
std::string running_executable_script(const std::string& process_name);
// The file-open dialog titled with the client's name.
std::string pick_executable_script(const std::string& client_name);
// Download to `target`, check its signature against `publisher`, start it only then.
std::string download_installer_script(const std::string& url, const std::string& target,
                                      const std::string& publisher);

// Whether a stop pattern holds only letters, digits, '*', '?', ',', '.', '_', '-', space.
bool is_safe_stop_pattern(const std::string& pattern);

}  // namespace platform::windows
