// Start at login: the program starts when the person logs in.
//   Linux: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/vornic-ai.desktop (~/.config when
//          the variable is unset or not absolute).
//   Windows: the value "Vornic AI" under HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "clients/commands.h"
#include "common/result.h"

namespace app {

struct StartAtLogin {
  bool enabled = false;
  // Where the entry lives (the autostart file, or the Run key and value), for the person to see.
  std::string location;
};

inline constexpr const char* kAutostartFileName = "vornic-ai.desktop";
inline constexpr const wchar_t* kRunKeyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* kRunValueName = L"Vornic AI";

// --- Linux --------------------------------------------------------------------------------
// The autostart file of this user, or a failure when neither XDG_CONFIG_HOME nor HOME names a folder.
vornic::Result<std::filesystem::path> autostart_file();
// The program as an Exec value: quoted, with the characters freedesktop.org's desktop-entry format
// reserves inside quotes escaped and "%" doubled, so no path can add arguments or field codes.
std::string desktop_exec_quote(std::string_view program);
// The whole autostart entry that starts `program`.
std::string autostart_entry(std::string_view program);
// Enabled when the file exists and is not marked Hidden=true (the desktop's own way of turning
// an autostart entry off).
bool autostart_entry_enabled(std::string_view content);

// --- Windows ------------------------------------------------------------------------------
// The Run value that starts `program`: the path in double quotes.
std::wstring run_value_for(std::wstring_view program);

// --- both ---------------------------------------------------------------------------------
// The state for this user; `program` is the executable the entry starts (this program).
vornic::Result<StartAtLogin> start_at_login_status();
vornic::Result<StartAtLogin> set_start_at_login(bool enabled, const std::filesystem::path& program);
// This process's executable.
vornic::Result<std::filesystem::path> current_executable();

// start_at_login_status {} and set_start_at_login {enabled} -> {enabled, location}.
void register_start_at_login_commands(clients::commands::CommandTable& table);

}  // namespace app
