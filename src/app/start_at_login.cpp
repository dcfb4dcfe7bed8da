/*
 * Reads and changes the per-user entry that starts the program at login, and offers this to the
 * page as two commands. Each platform branch supplies the same three functions: on Linux they work
 * on a desktop-entry file, on Windows on a value in the registry. The set command looks up the
 * running executable and stores its path, and the status command reads the stored entry again on
 * each call, so no state is cached. The text helpers above the branches are compiled on both
 * platforms.
 */
#include "app/start_at_login.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "clients/injector_utils.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace app {

namespace fs = std::filesystem;
using clients::commands::Args;
using clients::commands::CommandTable;
using clients::commands::Json;
using clients::commands::Kind;

vornic::Result<fs::path> autostart_file() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An empty or relative value fails is_absolute and falls through to HOME. Reading and writing
  // both get the path from here, so they agree on the file.
  if (config != nullptr && fs::path(config).is_absolute()) return fs::path(config) / "autostart" / kAutostartFileName;
  const char* home = std::getenv("HOME");
  if (home != nullptr && fs::path(home).is_absolute()) return fs::path(home) / ".config" / "autostart" / kAutostartFileName;
  return vornic::fail("无法获取用户主目录");
}

// Spaces need no escape inside the quotes. For example, /opt/my app/50% becomes "/opt/my
// app/50%%", since a single % would start a field code. Line breaks pass through unchanged, so the
// caller has to exclude them.
std::string desktop_exec_quote(std::string_view program) {
  std::string out = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      // Inside quotes these take a backslash, and the file format escapes every backslash of
      // a value again: `"` becomes \\" and a backslash four of them.
      out += "\\\\";
      if (c == '\\') {
        out += "\\\\";
      } else {
        out += c;
      }
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// `program` must not contain a line break; set_start_at_login checks this before it calls.
std::string autostart_entry(std::string_view program) {
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Vornic AI\n"
      "Comment=Vornic AI desktop client\n"
      "Exec=";
  entry += desktop_exec_quote(program);
  entry +=
      "\n"
      "Icon=vornic-ai\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return entry;
}

// Only an explicit marker turns the entry off: content without one, even empty content, counts as
// enabled.
bool autostart_entry_enabled(std::string_view content) {
  std::istringstream lines{std::string(content)};
  std::string line;
  bool in_main_group = false;
  while (std::getline(lines, line)) {
    // getline removes only the \n, so a file with \r\n endings would otherwise fail the exact
    // comparisons below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      // Keys in other groups, such as a [Desktop Action ...] section, say nothing about autostart
      // and are passed over.
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

// Without the quotes, a path such as C:\Program Files\app.exe could be split at the space.
std::wstring run_value_for(std::wstring_view program) {
  return L"\"" + std::wstring(program) + L"\"";
}

#ifdef _WIN32

namespace {

// Text for display only; the registry calls use kRunKeyPath and kRunValueName, so a change to
// those has to be repeated here.
std::string run_location() { return "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Vornic AI"; }

// The registry functions return their error code directly, so it is passed in and not fetched with
// GetLastError.
std::string system_text(LONG code) {
  return std::system_category().message(static_cast<int>(code));
}

}  // namespace

vornic::Result<fs::path> current_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0) return vornic::fail("无法获取程序路径: " + system_text(static_cast<LONG>(GetLastError())));
    // On truncation the call returns the full buffer size, so only a smaller result is a complete
    // path. Otherwise the buffer doubles, from 260 to 520 to 1040 characters, and the call is
    // repeated.
    if (size < buffer.size()) {
      buffer.resize(size);
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

vornic::Result<StartAtLogin> start_at_login_status() {
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_QUERY_VALUE, &key);
  // A missing key means that nothing is registered, which is the answer "off" and not a failure;
  // the same holds for a missing value below.
  if (opened == ERROR_FILE_NOT_FOUND) return StartAtLogin{false, run_location()};
  if (opened != ERROR_SUCCESS) return vornic::fail("无法读取开机启动项: " + system_text(opened));
  // With null output pointers the query only tests that the value exists; the program path stored
  // in it is not compared.
  const LONG queried = RegQueryValueExW(key, kRunValueName, nullptr, nullptr, nullptr, nullptr);
  // Closed before the result is examined, so no return below leaks the handle.
  RegCloseKey(key);
  if (queried == ERROR_FILE_NOT_FOUND) return StartAtLogin{false, run_location()};
  if (queried != ERROR_SUCCESS) return vornic::fail("无法读取开机启动项: " + system_text(queried));
  return StartAtLogin{true, run_location()};
}

vornic::Result<StartAtLogin> set_start_at_login(bool enabled, const fs::path& program) {
  HKEY key = nullptr;
  // Opens the key or creates it when missing, so enabling does not depend on an existing Run key.
  const LONG opened = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (opened != ERROR_SUCCESS) return vornic::fail("无法修改开机启动项: " + system_text(opened));
  LONG done = ERROR_SUCCESS;
  if (enabled) {
    const std::wstring value = run_value_for(program.wstring());
    // REG_SZ data is sized in bytes and includes the terminating NUL: a value of 10 characters is
    // passed as 22 bytes, wchar_t being two bytes on Windows.
    done = RegSetValueExW(key, kRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  } else {
    done = RegDeleteValueW(key, kRunValueName);
    // Turning off what is already off succeeds, so the command can be repeated.
    if (done == ERROR_FILE_NOT_FOUND) done = ERROR_SUCCESS;
  }
  RegCloseKey(key);
  if (done != ERROR_SUCCESS) return vornic::fail("无法修改开机启动项: " + system_text(done));
  return StartAtLogin{enabled, run_location()};
}

#else

vornic::Result<fs::path> current_executable() {
  std::error_code error;
  // On Linux this link names the binary of the running process, independent of argv[0] and the
  // working directory.
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return vornic::fail("无法获取程序路径: " + error.message());
  return path;
}

vornic::Result<StartAtLogin> start_at_login_status() {
  auto file = autostart_file();
  if (!file.ok()) return file.failure();
  const std::string location = clients::injector_utils::path_to_text(*file);
  std::ifstream in(*file, std::ios::binary);
  // A file that cannot be opened is reported as off, still with the location where the entry would
  // be.
  if (!in) return StartAtLogin{false, location};
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return StartAtLogin{autostart_entry_enabled(content), location};
}

vornic::Result<StartAtLogin> set_start_at_login(bool enabled, const fs::path& program) {
  auto file = autostart_file();
  if (!file.ok()) return file.failure();
  const std::string location = clients::injector_utils::path_to_text(*file);
  if (!enabled) {
    std::error_code error;
    // remove reports no error for a file that does not exist, so disabling twice succeeds.
    fs::remove(*file, error);
    if (error) return vornic::fail("无法删除开机自启项 " + location + ": " + error.message());
    return StartAtLogin{false, location};
  }
  // The autostart folder may not exist yet for a new user.
  if (auto made = clients::injector_utils::ensure_parent_dir(*file); !made.ok()) {
    return vornic::fail("无法创建开机自启目录: " + made.error());
  }
  const std::string program_text = clients::injector_utils::path_to_text(program);
  // A line break in the path would end the Exec line and start a key of its own.
  if (auto bad = clients::commands::control_character_in(program_text)) {
    return vornic::fail("程序路径含有控制字符 (" + *bad + "), 无法写入开机自启项");
  }
  // The entry is built from scratch, so a Hidden=true marker in an existing file is not carried
  // over.
  const std::string entry = autostart_entry(program_text);
  if (auto written = clients::injector_utils::write_file_atomic(*file, entry); !written.ok()) {
    return vornic::fail("无法写入开机自启项 " + location + ": " + written.error());
  }
  return StartAtLogin{true, location};
}

#endif

namespace {

// These two keys are the answer format of both commands.
Json to_json(const StartAtLogin& status) {
  Json out = Json::object();
  out["enabled"] = status.enabled;
  out["location"] = status.location;
  return out;
}

}  // namespace

void register_start_at_login_commands(CommandTable& table) {
  table.add("start_at_login_status", Kind::sync, [](const Args&) -> vornic::Result<Json> {
    auto status = start_at_login_status();
    if (!status.ok()) return status.failure();
    return to_json(*status);
  });
  table.add("set_start_at_login", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
    const bool enabled = args.boolean("enabled");
    // Looked up even when `enabled` is false, so a failure here also stops a request to turn the
    // entry off.
    auto program = current_executable();
    if (!program.ok()) return program.failure();
    auto status = set_start_at_login(enabled, *program);
    if (!status.ok()) return status.failure();
    return to_json(*status);
  });
}

}  // namespace app
