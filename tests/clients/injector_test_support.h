// Helpers shared by the injection tests: running the command, listing a home folder,
// and an OS layer whose environment variables a test controls.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <string>

#include "clients/commands.h"
#include "platform/os.h"
#include "support/temp_home.h"

namespace injection_testing {

namespace fs = std::filesystem;
using clients::commands::Answer;
using clients::commands::Json;

// The injection request the page sends for `client`, with a fixed gateway, key and model.
inline Json injection_request(const std::string& client) {
  return Json{{"clientId", client},
              {"gatewayUrl", "https://gw.example.com/v1"},
              {"apiKey", "sk-test-key"},
              {"brandId", nullptr},
              {"brandName", nullptr},
              {"models", Json::array({Json{{"id", "m1"}}})}};
}

// A temporary home whose Windows application-data folders lie inside it.
struct InjectionHome {
  testing_support::TempHome home;
  InjectionHome() {
    home.set_env("APPDATA", (home / "AppData" / "Roaming").string());
    home.set_env("LOCALAPPDATA", (home / "AppData" / "Local").string());
  }
};

// Runs inject_client_configuration through the command table, as the page does.
Answer invoke_injection(const Json& args);

// Every regular file under `root` (links not followed), by path relative to `root`, with its text.
std::map<std::string, std::string> file_texts(const fs::path& root);

// What identifies one stored version of a file: its identity on the volume (inode, or the
// Windows file index), modification time, size. A file replaced by a rename gets a new identity.
struct FileStamp {
  std::uint64_t inode = 0;
  long long mtime_ns = 0;
  long long size = 0;
  bool operator==(const FileStamp&) const = default;
};
std::map<std::string, FileStamp> file_stamps(const fs::path& root);

// The system's reason when a folder stands where a file is written: Linux says "Is a directory",
// Windows refuses with "access denied".
inline std::string folder_in_the_way_text() {
#ifdef _WIN32
  return std::system_category().message(ERROR_ACCESS_DENIED);
#else
  return "Is a directory";
#endif
}

// Replaces every occurrence of `from` by `to`.
std::string replace_all(std::string text, const std::string& from, const std::string& to);

// The real OS layer, except that the listed environment variables read as given (nullopt = unset).
class EnvOverrideOs final : public platform::Os {
 public:
  explicit EnvOverrideOs(std::map<std::string, std::optional<std::string>> overrides);
  ~EnvOverrideOs() override;
  std::optional<std::string> env(const std::string& name) const override;
  std::optional<fs::path> profile_dir() const override { return real_.profile_dir(); }
  std::optional<fs::path> downloads_dir() const override { return real_.downloads_dir(); }
  fs::path temp_dir() const override { return real_.temp_dir(); }
  bool is_process_running(const std::string& n) override { return real_.is_process_running(n); }
  platform::DiscoverySnapshot discovery_snapshot() override { return real_.discovery_snapshot(); }
  void kill_image(const std::string& n) override { real_.kill_image(n); }
  void stop_matching(const std::string& p) override { real_.stop_matching(p); }
  vornic::Result<std::optional<std::string>> running_executable(const std::string& n) override {
    return real_.running_executable(n);
  }
  void start_app(const std::string& t) override { real_.start_app(t); }
  void open_link(const std::string& t) override { real_.open_link(t); }
  bool start_file(const std::string& p, const std::string& w) override { return real_.start_file(p, w); }
  vornic::Result<void> shell_open(const std::string& p, const std::string& w) override { return real_.shell_open(p, w); }
  vornic::Result<void> spawn_detached(const std::string& p, const std::string& w) override {
    return real_.spawn_detached(p, w);
  }
  vornic::Result<void> open_url(const std::string& u) override { return real_.open_url(u); }
  vornic::Result<void> open_folder(const std::string& f) override { return real_.open_folder(f); }
  vornic::Result<std::optional<std::string>> pick_executable(const std::string& c) override {
    return real_.pick_executable(c);
  }
  vornic::Result<void> verify_installer(const fs::path& f) override { return real_.verify_installer(f); }
  vornic::Result<void> start_installer(const fs::path& f) override { return real_.start_installer(f); }
  vornic::Result<void> download_and_start_installer(const std::string& u, const fs::path& t) override {
    return real_.download_and_start_installer(u, t);
  }

 private:
  platform::Os& real_;
  std::map<std::string, std::optional<std::string>> overrides_;
};

// --- definitions ---


inline Answer invoke_injection(const Json& args) {
  static const auto table = clients::commands::build_command_table();
  return table.dispatch("inject_client_configuration", args);
}

inline std::map<std::string, std::string> file_texts(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    files[entry.path().lexically_relative(root).generic_string()] = testing_support::read_text(entry.path());
  }
  return files;
}

inline std::map<std::string, FileStamp> file_stamps(const fs::path& root) {
  std::map<std::string, FileStamp> stamps;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
#ifdef _WIN32
    // The entry itself, not what a link points to; folders need backup semantics to open.
    HANDLE handle = ::CreateFileW(entry.path().c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) continue;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    if (!read) continue;
    const auto join = [](DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; };
    stamps[entry.path().lexically_relative(root).generic_string()] =
        FileStamp{join(info.nFileIndexHigh, info.nFileIndexLow),
                  static_cast<long long>(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)),
                  static_cast<long long>(join(info.nFileSizeHigh, info.nFileSizeLow))};
#else
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    stamps[entry.path().lexically_relative(root).generic_string()] =
        FileStamp{static_cast<std::uint64_t>(info.st_ino),
                  static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec,
                  static_cast<long long>(info.st_size)};
#endif
  }
  return stamps;
}

inline std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

inline EnvOverrideOs::EnvOverrideOs(std::map<std::string, std::optional<std::string>> overrides)
    : real_(platform::native_os()), overrides_(std::move(overrides)) {
  platform::set_os(this);
}

inline EnvOverrideOs::~EnvOverrideOs() { platform::set_os(nullptr); }

inline std::optional<std::string> EnvOverrideOs::env(const std::string& name) const {
  if (auto it = overrides_.find(name); it != overrides_.end()) return it->second;
  return real_.env(name);
}

}  // namespace injection_testing
