/*
 * Composes PowerShell scripts as text and parses what the discovery script prints. The script and
 * parse_discovery_output share a line format: a marker line opens each section, and shortcut and
 * app lines hold a name and a target split by '|', so a change to one side needs the same change
 * in the other. The remaining builders put caller values into single-quoted literals through
 * escape_single_quoted. stop_matching_script is the exception: its pattern goes in bare and has to
 * pass is_safe_stop_pattern first.
 */
#include "platform/windows/portable/scripts.h"

#include <algorithm>
#include <cctype>

#include "platform/windows/portable/command_line.h"

namespace platform::windows {
namespace {

std::string lower_ascii(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 0x7F can be as plain char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Shortcut and app names are compared later with ASCII keywords; ASCII lower case serves.
std::string lower_name(const std::string& text) { return lower_ascii(text); }

}  // namespace

// The string is built on the first call and lives until the program ends, so the returned
// reference stays valid.
const std::string& discovery_script() {
  static const std::string script =
      "\n"
      "        $procs = Get-Process codex,hermes,claude,opencode,openclaw,clawbot,chatgpt -ErrorAction SilentlyContinue | Select-Object -ExpandProperty Path -Unique;\n"
      "        Write-Output '===PROCS===';\n"
      "        if ($procs) { $procs };\n"
      "        Write-Output '===LNKS===';\n"
      "        $sh = New-Object -ComObject WScript.Shell;\n"
      "        $paths = @(\n"
      "            [Environment]::GetFolderPath('Desktop'),\n"
      "            [Environment]::GetFolderPath('CommonDesktopDirectory'),\n"
      "            [Environment]::GetFolderPath('Programs'),\n"
      "            [Environment]::GetFolderPath('CommonPrograms')\n"
      "        );\n"
      "        Get-ChildItem -Path $paths -Filter '*.lnk' -Recurse -Depth 2 -ErrorAction SilentlyContinue | ForEach-Object {\n"
      "            try {\n"
      "                $target = $sh.CreateShortcut($_.FullName).TargetPath;\n"
      "                if ($target -and (Test-Path $target)) { $_.Name + '|' + $target }\n"
      "            } catch {}\n"
      "        };\n"
      "        Write-Output '===APPS===';\n"
      "        Get-StartApps -ErrorAction SilentlyContinue | Where-Object { $_.Name -like '*codex*' -or $_.AppID -like '*codex*' } | ForEach-Object {\n"
      "            $_.Name + '|' + $_.AppID\n"
      "        }\n"
      "    ";
  return script;
}

DiscoverySnapshot parse_discovery_output(const std::string& output) {
  enum class Section { None, Procs, Links, Apps };
  DiscoverySnapshot snapshot;
  Section section = Section::None;
  // Invalid bytes become replacement characters before the split, so one bad name does not cost
  // the other lines.
  std::string text = lossy_utf8(output);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // PowerShell ends lines with CR LF, and the split removes only the LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = trim_text(line);
    if (line == "===PROCS===") {
      section = Section::Procs;
    } else if (line == "===LNKS===") {
      section = Section::Links;
    } else if (line == "===APPS===") {
      section = Section::Apps;
    } else if (line.empty() || section == Section::None) {
      // skipped
    } else if (section == Section::Procs) {
      snapshot.processes.push_back(line);
    } else {
      // The split is at the first bar, and only the name is lowered: "Codex.lnk|C:\X\Codex.exe"
      // gives "codex.lnk" and "C:\X\Codex.exe". Lines without a bar are ignored.
      std::size_t bar = line.find('|');
      if (bar == std::string::npos) continue;
      auto pair = std::make_pair(lower_name(line.substr(0, bar)), line.substr(bar + 1));
      (section == Section::Links ? snapshot.shortcuts : snapshot.start_apps).push_back(std::move(pair));
    }
    // When no newline is left, `end` is the text size and this was the last line, even if it was
    // empty.
    if (end == text.size()) break;
  }
  return snapshot;
}

std::string start_app_script(const std::string& target) {
  return "Start-Process -FilePath 'explorer.exe' -ArgumentList '" + escape_single_quoted(target) +
         "' | Out-Null";
}

std::string open_link_script(const std::string& target) {
  return "Start-Process '" + escape_single_quoted(target) + "' | Out-Null";
}

std::string start_file_script(const std::string& path, const std::string& working_dir) {
  // Both paths are made absolute first, relative ones against the PowerShell process's current
  // folder. A shortcut carries its own working folder, so `$wd` is not passed for it.
  return "$exe = [System.IO.Path]::GetFullPath('" + escape_single_quoted(path) +
         "'); $wd = [System.IO.Path]::GetFullPath('" + escape_single_quoted(working_dir) +
         "'); if ($exe.EndsWith('.lnk')) { Start-Process -FilePath $exe | Out-Null; } else { "
         "Start-Process -FilePath $exe -WorkingDirectory $wd | Out-Null; }";
}

bool is_safe_stop_pattern(const std::string& pattern) {
  // all_of is true for an empty range, so the empty pattern needs its own refusal.
  if (pattern.empty()) return false;
  // "codex*,claude*" passes, while "a;b" fails at the semicolon. Quotes, '$', '|' and parentheses
  // are refused in the same way.
  return std::all_of(pattern.begin(), pattern.end(), [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '*' || c == '?' || c == ',' || c == '.' || c == '_' || c == '-' || c == ' ';
  });
}

// The pattern is inserted as it stands, so callers check it beforehand, as
// WindowsOs::stop_matching does.
std::string stop_matching_script(const std::string& pattern) {
  return "Stop-Process -Name " + pattern + " -Force -ErrorAction SilentlyContinue";
}

std::string running_executable_script(const std::string& process_name) {
  return "Get-Process -Name '" + escape_single_quoted(process_name) +
         "' -ErrorAction SilentlyContinue | Select-Object -ExpandProperty Path -First 1";
}

std::string pick_executable_script(const std::string& client_name) {
  // Cancelling the dialog prints nothing, which WindowsOs::pick_executable turns into nullopt.
  return "Add-Type -AssemblyName System.Windows.Forms; $d = New-Object System.Windows.Forms.OpenFileDialog; "
         "$d.Title = '请选择 " + escape_single_quoted(client_name) + " 的可执行文件 (.exe)'; "
         "$d.Filter = '可执行程序 (*.exe)|*.exe|所有文件 (*.*)|*.*'; $d.RestoreDirectory = $true; "
         "if ($d.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) { Write-Output $d.FileName }";
}

std::string download_installer_script(const std::string& url, const std::string& target,
                                      const std::string& publisher) {
  // `$target` is set once, so the download, the signature check and the start all use the same
  // path. The `$false` argument asks for the subject's name rather than the issuer's, and `-ceq`
  // compares it with regard to case.
  return "$target = '" + escape_single_quoted(target) +
         "'; [Net.ServicePointManager]::SecurityProtocol = [Net.SecurityProtocolType]::Tls12; "
         "(New-Object System.Net.WebClient).DownloadFile('" +
         escape_single_quoted(url) +
         "', $target); $sig = Get-AuthenticodeSignature -LiteralPath $target; "
         "if ($sig.Status -eq 'Valid' -and $sig.SignerCertificate -and "
         "$sig.SignerCertificate.GetNameInfo([System.Security.Cryptography.X509Certificates.X509NameType]::SimpleName, $false) "
         "-ceq '" +
         escape_single_quoted(publisher) +
         "') { Start-Process -FilePath $target } else { Write-Output 'installer signature check failed' }";
}

}  // namespace platform::windows
