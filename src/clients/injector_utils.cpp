#include "clients/injector_utils.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <cwctype>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "build_settings.h"
#include "formats/json5.h"
#include "formats/json_edit.h"
#include "formats/toml_document.h"
#include "platform/os.h"

namespace clients::injector_utils {

namespace {

constexpr const char* kImageOnlyText =
    "当前套餐仅包含生图模型，禁止作为客户端主对话 Provider 注入，请切换到文本套餐";

constexpr const char* kNotRegularText =
    "不是普通文件（可能是设备、管道或套接字），为安全起见不会读写它；请将它移走后重试";

}  // namespace

std::string path_to_text(const fs::path& path) {
  // Paths become text by lossy conversion; on POSIX a path is already bytes.
#ifdef _WIN32
  const std::wstring wide = path.wstring();
  if (wide.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
  return out;
#else
  return to_valid_utf8(path.string());
#endif
}

fs::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return fs::path(wide);
#else
  return fs::path(std::string(text));
#endif
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t width = 0;
    if (b0 < 0x80) {
      width = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      width = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      width = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      width = 4;
    }
    bool valid = width > 0 && i + width <= text.size();
    for (std::size_t k = 1; valid && k < width; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) valid = false;
    }
    if (valid && width >= 3) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]);
      if (b0 == 0xE0 && b1 < 0xA0) valid = false;   // overlong
      if (b0 == 0xED && b1 >= 0xA0) valid = false;  // surrogate
      if (b0 == 0xF0 && b1 < 0x90) valid = false;   // overlong
      if (b0 == 0xF4 && b1 >= 0x90) valid = false;  // beyond U+10FFFF
    }
    if (valid) {
      out.append(text.substr(i, width));
      i += width;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

namespace {

#ifndef _WIN32
std::string system_text(int code) { return std::generic_category().message(code); }
#endif

// Follows a chain of symbolic links to the file that actually holds the content, so that the
// write replaces that file and the links stay links. A dangling link resolves to where it
// points; a loop of links resolves to nothing.
std::optional<fs::path> resolve_write_target(const fs::path& path) {
  fs::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(current, error))) return current;
    fs::path target = fs::read_symlink(current, error);
    if (error) return current;
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return std::nullopt;
}

// Width in bytes of a Unicode white-space character at the start of `text`, or 0.
std::size_t white_space_width(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (text.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(text[1]);
    if (b1 == 0x85 || b1 == 0xA0) return 2;
  }
  if (text.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(text[1]);
    const auto b2 = static_cast<unsigned char>(text[2]);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
    if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
      return 3;  // U+2000..200A, U+2028, U+2029, U+202F
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Width of a white-space character that ends `text`, or 0.
std::size_t trailing_white_space_width(std::string_view text) {
  for (std::size_t width = 1; width <= 3 && width <= text.size(); ++width) {
    std::string_view tail = text.substr(text.size() - width);
    if (white_space_width(tail) == width) return width;
  }
  return 0;
}




// Temporary files are ".<name>.tmp-<pid>-<random>-<n>" beside their target.
std::string temp_prefix_for(const fs::path& target) { return "." + path_to_text(target.filename()) + ".tmp-"; }

std::string temp_name_for(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  static const unsigned long long seed = std::random_device{}();
  std::ostringstream name;
  name << temp_prefix_for(target) << current_process_id() << '-' << std::hex << seed << '-' << counter.fetch_add(1);
  return name.str();
}

// Removes temporary files that an earlier run (killed before its rename) left beside
// `target`: ours by name, from a process that no longer exists. Done on every visit of the
// folder, whether or not the file then changes: a leftover may hold a key.
void remove_stale_temps(const fs::path& folder, const fs::path& target) {
  const std::string prefix = temp_prefix_for(target);
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = path_to_text(it->path().filename());
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 10) continue;
    if (rest.find_first_not_of("0123456789") != dash) continue;
    const unsigned long pid = std::strtoul(rest.substr(0, dash).c_str(), nullptr, 10);
    if (pid == 0 || pid == current_process_id() || !process_gone(pid)) continue;
    std::error_code ignored;
    if (fs::is_symlink(it->symlink_status(ignored)) || !it->is_regular_file(ignored)) continue;
    fs::remove(it->path(), ignored);
  }
}

#ifndef _WIN32
struct ExistingMode {
  mode_t mode;
  uid_t uid;
  gid_t gid;
};

mode_t process_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool write_all(int fd, std::string_view text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

constexpr int kNotRegularFile = -1;

// Temporary file beside `target` (created owner-only, so no one else can read the new bytes
// while they are written), filled, given its final mode, flushed to disk when it replaces a
// file, and renamed over the target. Only a regular file (or nothing) is replaced.
// Returns 0, kNotRegularFile, or the errno of the step that failed.
int replace_atomically(const fs::path& target, std::string_view text, bool holds_secret) {
  struct stat info {};
  std::optional<ExistingMode> existing;
  if (::stat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) return kNotRegularFile;
    existing = ExistingMode{static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid};
  }
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  remove_stale_temps(folder, target);
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = folder / temp_name_for(target);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  // A new file gets the usual mode for new files (the umask applies), or owner-only access
  // when it holds a key; a file that holds a key loses other people's read access.
  mode_t mode = existing ? existing->mode : (holds_secret ? 0600 : (0666 & ~process_umask()));
  if (holds_secret) mode &= static_cast<mode_t>(~(S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH));
  int failure = 0;
  if (!write_all(fd, text)) failure = errno;
  if (failure == 0 && mode != 0600 && ::fchmod(fd, mode) != 0) failure = errno;
  if (failure == 0 && existing) {
    // Keep the owner too where the process may (it can only when privileged); a refusal is fine.
    [[maybe_unused]] int ignored = ::fchown(fd, existing->uid, existing->gid);
  }
  // Replacing a file's content: make the new bytes durable before the rename, so that even a
  // power failure leaves either the old or the new file, never an empty one. A file that did
  // not exist holds nothing to lose, and skipping the flush keeps a first injection fast.
  if (failure == 0 && existing && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temp.c_str(), target.c_str()) != 0) failure = errno;
  if (failure != 0) ::unlink(temp.c_str());
  return failure;
}
#else
constexpr DWORD kNotRegularFile = 0xFFFFFFFFu;

// The names Windows reserves for devices in every folder ("NUL", "con.txt", "COM1.json"...).
bool is_device_name(const fs::path& target) {
  std::wstring stem = target.filename().wstring();
  const std::size_t dot = stem.find(L'.');
  if (dot != std::wstring::npos) stem.resize(dot);
  while (!stem.empty() && (stem.back() == L' ')) stem.pop_back();
  for (auto& ch : stem) ch = static_cast<wchar_t>(std::towupper(ch));
  static const wchar_t* const kNames[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* name : kNames)
    if (stem == name) return true;
  return stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) &&
         stem[3] >= L'0' && stem[3] <= L'9';
}

// Returns 0, kNotRegularFile, or a Win32 error code.
DWORD replace_atomically(const fs::path& target, std::string_view text, bool /*owner_only_when_created*/) {
  // A folder where the file should be is never replaced (Wine's MoveFileExW would put the file
  // in its place and lose the folder's content); Windows itself refuses with "access denied".
  const DWORD existing = ::GetFileAttributesW(target.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_ACCESS_DENIED;
  // Only a file on disk is replaced: never a device (NUL, CON, COM1 in any folder) or a pipe.
  if (existing != INVALID_FILE_ATTRIBUTES || is_device_name(target)) {
    HANDLE probe = ::CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      const DWORD type = ::GetFileType(probe);
      ::CloseHandle(probe);
      if (type != FILE_TYPE_DISK) return kNotRegularFile;
    } else if (is_device_name(target)) {
      return kNotRegularFile;
    }
  }
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  remove_stale_temps(folder, target);
  fs::path temp;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 16 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    temp = folder / path_from_utf8(temp_name_for(target));
    handle = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return ::GetLastError();
  }
  if (handle == INVALID_HANDLE_VALUE) return ERROR_FILE_EXISTS;
  DWORD failure = 0;
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0 && failure == 0) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, data, chunk, &written, nullptr)) {
      failure = ::GetLastError();
    } else {
      data += written;
      left -= written;
    }
  }
  if (failure == 0 && !::FlushFileBuffers(handle)) failure = ::GetLastError();
  ::CloseHandle(handle);
  if (failure == 0) {
    // ReplaceFileW keeps the replaced file's attributes and access rights.
    const bool exists = ::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
    BOOL moved = exists ? ::ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                         nullptr, nullptr)
                        : FALSE;
    if (!moved && !::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      failure = ::GetLastError();
  }
  if (failure != 0) ::DeleteFileW(temp.c_str());
  return failure;
}
#endif

vornic::Result<bool> write_if_changed_impl(const fs::path& path, std::string_view text, bool owner_only) {
  const std::string wanted(text);
  return edit_file(
      path, [&wanted](const std::optional<std::string>&) -> vornic::Result<std::string> { return wanted; },
      owner_only);
}

}  // namespace

#ifdef _WIN32
unsigned long current_process_id() { return ::GetCurrentProcessId(); }

bool process_gone(unsigned long pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process != nullptr) {
    DWORD code = 0;
    const bool ended = ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    ::CloseHandle(process);
    return ended;
  }
  return ::GetLastError() == ERROR_INVALID_PARAMETER;
}
#else
unsigned long current_process_id() { return static_cast<unsigned long>(::getpid()); }

bool process_gone(unsigned long pid) {
  if (pid == 0 || pid > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}
#endif

vornic::Result<fs::path> home_dir() {
  auto home = platform::os().profile_dir();
  if (!home || home->empty()) return vornic::fail("无法获取用户主目录");
  return *home;
}

vornic::Result<void> make_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    // create_directories reports an existing folder reached through a link as an error on
    // some libraries; what matters is that the folder is there.
    std::error_code probe;
    if (fs::is_directory(folder, probe)) return {};
    return vornic::fail(error.message());
  }
  return {};
}

vornic::Result<void> ensure_parent_dir(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return {};
  if (auto made = make_folder(parent); !made) return vornic::fail("创建目录失败: " + made.error());
  return {};
}

fs::path backup_path_for(const fs::path& path) {
  fs::path backup = path;
  const fs::path extension = path.extension();
  if (extension.empty()) {
    backup += ".old.bak";
  } else {
    backup += ".bak";
  }
  return backup;
}

void write_backups(const fs::path& path, std::string_view content);

void backup_file_if_exists(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return;
  const std::optional<std::string> content = read_file(path);
  if (!content) return;
  write_backups(path, *content);
}

namespace {

// The rest of an open file, read in blocks (a file may grow or shrink while it is read).
std::optional<std::string> read_whole_stream(std::ifstream& in) {
  std::string text;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size > 0) text.reserve(static_cast<std::size_t>(size));
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) text.append(block, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

vornic::Result<std::optional<std::string>> read_existing_file(const fs::path& path) {
  std::error_code error;
  const fs::file_status link = fs::symlink_status(path, error);
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
    return vornic::fail(unreadable_file_text(path, error.message()));
  if (!fs::exists(link)) return std::optional<std::string>{};
  const fs::file_status target = fs::status(path, error);
  if (error && error != std::errc::no_such_file_or_directory)
    return vornic::fail(unreadable_file_text(path, error.message()));
  // A dangling link holds nothing yet; a folder is refused by the write itself.
  if (!fs::exists(target) || fs::is_directory(target)) return std::optional<std::string>{};
  if (!fs::is_regular_file(target)) return vornic::fail(unreadable_file_text(path, kNotRegularText));
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return vornic::fail(unreadable_file_text(path, errno != 0 ? std::generic_category().message(errno) : "open failed"));
  std::optional<std::string> text = read_whole_stream(in);
  if (!text) return vornic::fail(unreadable_file_text(path, "read error"));
  return text;
}

std::string unreadable_file_text(const fs::path& path, std::string_view reason) {
  return "无法读取 " + path_to_text(path) + " (" + std::string(reason) +
         ")，文件保持原样，未作任何修改。请检查该文件的权限，确认没有其他程序占用或锁定它，然后重试";
}

std::string not_understood_file_text(const fs::path& path, std::string_view format, std::string_view reason) {
  return path_to_text(path) + " 不是有效的 " + std::string(format) + " (" + to_valid_utf8(reason) +
         ")，文件保持原样，未作任何修改。请修正文件中的错误（或将它改名移走，让程序新建一份），然后重试";
}

std::string not_editable_file_text(const fs::path& path, std::string_view format, std::string_view reason) {
  return path_to_text(path) + " 是有效的 " + std::string(format) + "，但它的写法无法在原处完成这次修改 (" +
         to_valid_utf8(reason) + ")；为不丢失其中的注释和顺序，文件保持原样，未作任何修改。请简化该处的写法后重试";
}

namespace {
vornic::Result<JsonDocument> json_document_from(const fs::path& path, const std::optional<std::string>& text);
}  // namespace

vornic::Result<JsonDocument> load_json_for_change(const fs::path& path) {
  auto text = read_existing_file(path);
  if (!text) return text.failure();
  return json_document_from(path, *text);
}

namespace {

vornic::Result<JsonDocument> json_document_from(const fs::path& path, const std::optional<std::string>& text) {
  JsonDocument doc;
  if (!text) return doc;
  doc.exists = true;
  doc.text = *text;
  auto value = json_edit::parse_jsonc(doc.text);
  if (!value) return vornic::fail(not_understood_file_text(path, "JSON", value.error()));
  if (!value->is_object()) return vornic::fail(not_understood_file_text(path, "JSON", "the top level is not an object"));
  doc.value = std::move(*value);
  return doc;
}

}  // namespace

vornic::Result<std::string> json_document_text(const fs::path& path, const JsonDocument& doc,
                                               const nlohmann::json& after) {
  if (!doc.exists) return dump_json(after);
  if (auto edited = json_edit::edit_in_place(doc.text, doc.value, after)) return std::move(*edited);
  return vornic::fail(not_editable_file_text(path, "JSON", "a key that appears twice, or a layout the editor does not handle"));
}

FileEdit toml_file_edit(const fs::path& path, std::function<void(toml::table&)> change) {
  return [path, change = std::move(change)](const std::optional<std::string>& current) -> vornic::Result<std::string> {
    toml_document::TomlDocument doc;
    if (current) {
      auto parsed = toml_document::parse_toml(*current);
      if (!parsed) return vornic::fail(not_understood_file_text(path, "TOML", parsed.error()));
      doc.state = toml_document::TomlState::parsed;
      doc.text = *current;
      doc.table = std::move(*parsed);
    }
    toml::table after = doc.table;
    change(after);
    auto text = toml_document::document_text(doc, after);
    if (!text) {
      if (current) return vornic::fail(not_editable_file_text(path, "TOML", text.error()));
      return vornic::fail("序列化 " + path_to_text(path) + " 失败: " + text.error());
    }
    return text;
  };
}

FileEdit json5_file_edit(const fs::path& path, std::function<void(nlohmann::json&)> change, nlohmann::json fresh) {
  return [path, change = std::move(change), fresh = std::move(fresh)](
             const std::optional<std::string>& current) -> vornic::Result<std::string> {
    if (!current) {
      nlohmann::json after = fresh;
      change(after);
      return dump_json(after);
    }
    auto value = json5::parse(*current);
    if (!value) return vornic::fail(not_understood_file_text(path, "JSON5", value.error()));
    if (!value->is_object())
      return vornic::fail(not_understood_file_text(path, "JSON5", "the top level is not an object"));
    nlohmann::json after = *value;
    change(after);
    if (json5::same_value(*value, after)) return *current;
    auto edited = json5::edit_in_place(*current, after);
    if (!edited) return vornic::fail(not_editable_file_text(path, "JSON5", edited.error()));
    return std::move(*edited);
  };
}

FileEdit json_file_edit(const fs::path& path, std::function<void(nlohmann::json&)> change, nlohmann::json fresh) {
  return [path, change = std::move(change), fresh = std::move(fresh)](
             const std::optional<std::string>& current) -> vornic::Result<std::string> {
    auto doc = json_document_from(path, current);
    if (!doc) return doc.failure();
    nlohmann::json after = doc->exists ? doc->value : fresh;
    change(after);
    return json_document_text(path, *doc, after);
  };
}

std::optional<std::string> read_file(const fs::path& path) {
  // Only regular files: a pipe or a device would block or never end.
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return read_whole_stream(in);
}

vornic::Result<void> write_file_atomic(const fs::path& path, std::string_view text, bool owner_only_when_created) {
  const std::optional<fs::path> target = resolve_write_target(path);
#ifdef _WIN32
  if (!target) return vornic::fail(std::system_category().message(ERROR_CANT_RESOLVE_FILENAME));
#else
  if (!target) return vornic::fail(system_text(ELOOP));
#endif
  const auto failure = replace_atomically(*target, text, owner_only_when_created);
  if (failure == 0) return {};
  if (failure == kNotRegularFile) return vornic::fail(kNotRegularText);
#ifdef _WIN32
  return vornic::fail(std::system_category().message(static_cast<int>(failure)));
#else
  return vornic::fail(system_text(failure));
#endif
}

vornic::Result<bool> write_if_changed(const fs::path& path, std::string_view text) {
  return write_if_changed_impl(path, text, /*owner_only=*/false);
}

vornic::Result<bool> write_secret_if_changed(const fs::path& path, std::string_view text) {
  return write_if_changed_impl(path, text, /*owner_only=*/true);
}

toml_document::TomlDocument load_toml(const fs::path& path) {
  auto text = read_existing_file(path);
  if (!text) {
    toml_document::TomlDocument doc;
    doc.state = toml_document::TomlState::unreadable;
    doc.problem = text.error();
    return doc;
  }
  return toml_document::toml_document_of(std::move(*text));
}

vornic::Result<toml_document::TomlDocument> load_toml_for_change(const fs::path& path) {
  toml_document::TomlDocument doc = load_toml(path);
  if (doc.state == toml_document::TomlState::unreadable) return vornic::fail(doc.problem);  // already the full text
  if (doc.state == toml_document::TomlState::unparsable)
    return vornic::fail(not_understood_file_text(path, "TOML", doc.problem));
  return doc;
}

bool is_image_model_id(std::string_view id) {
  const std::string lower = to_lower_ascii(id);
  return lower.find("image") != std::string::npos || lower.find("dall-e") != std::string::npos;
}

std::vector<InjectedModelItem> get_default_fallback_models() {
  return {
      {"gpt-6-sol", "GPT-6 Sol"},
      {"gpt-6-astra", "GPT-6 Astra"},
      {"gpt-6-luna", "GPT-6 Luna"},
      {"claude-3-7-sonnet", "Claude 3.7 Sonnet"},
  };
}

vornic::Result<std::vector<InjectedModelItem>> resolve_text_models(
    const std::optional<std::vector<InjectedModelItem>>& models) {
  if (!models || models->empty()) return get_default_fallback_models();
  std::vector<InjectedModelItem> text_models;
  for (const auto& item : *models) {
    if (!is_image_model_id(item.id)) text_models.push_back(item);
  }
  if (text_models.empty()) return vornic::fail(kImageOnlyText);
  return text_models;
}

nlohmann::json parse_jsonc_or_empty(std::string_view text) {
  auto value = json_edit::parse_jsonc(text);
  if (!value) return nlohmann::json::object();
  return std::move(*value);
}

nlohmann::json parse_jsonc_object_or_empty(std::string_view text) {
  nlohmann::json value = parse_jsonc_or_empty(text);
  if (!value.is_object()) return nlohmann::json::object();
  return value;
}

std::string dump_json(const nlohmann::json& value) {
  return value.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

std::string yaml_quote(std::string_view raw) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string text = to_valid_utf8(raw);
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\0': out += "\\0"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\v': out += "\\v"; continue;
      case '\f': out += "\\f"; continue;
      case '\r': out += "\\r"; continue;
      case 0x1B: out += "\\e"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      continue;
    }
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto c1 = static_cast<unsigned char>(text[i + 1]);
      if (c1 == 0x85) {  // next line
        out += "\\N";
        ++i;
        continue;
      }
      if (c1 >= 0x80 && c1 <= 0x9F) {  // C1 controls are not printable
        out += "\\x";
        out += kHex[c1 >> 4];
        out += kHex[c1 & 0xF];
        ++i;
        continue;
      }
    }
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
      const auto c2 = static_cast<unsigned char>(text[i + 2]);
      if (c2 == 0xA8 || c2 == 0xA9) {  // line and paragraph separators
        out += c2 == 0xA8 ? "\\L" : "\\P";
        i += 2;
        continue;
      }
    }
    if (c == 0xEF && i + 2 < text.size()) {
      const auto c1 = static_cast<unsigned char>(text[i + 1]);
      const auto c2 = static_cast<unsigned char>(text[i + 2]);
      if (c1 == 0xBB && c2 == 0xBF) {  // byte-order mark
        out += "\\uFEFF";
        i += 2;
        continue;
      }
      if (c1 == 0xBF && (c2 == 0xBE || c2 == 0xBF)) {  // non-characters
        out += c2 == 0xBE ? "\\uFFFE" : "\\uFFFF";
        i += 2;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  out += '"';
  return out;
}

std::string sanitize_provider_id(std::string_view raw_brand_id) {
  const std::string trimmed = trim(raw_brand_id);
  if (trimmed.empty()) return kDefaultProviderId;
  std::string out;
  out.reserve(trimmed.size());
  bool last_was_separator = false;
  for (char c : trimmed) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 && std::isalnum(byte)) {
      out.push_back(static_cast<char>(std::tolower(byte)));
      last_was_separator = false;
    } else if (!last_was_separator) {
      out.push_back('_');
      last_was_separator = true;
    }
  }
  const auto first = out.find_first_not_of('_');
  if (first == std::string::npos) return kDefaultProviderId;
  out = out.substr(first, out.find_last_not_of('_') - first + 1);
  if (out == "openai" || out == "ollama" || out == "lmstudio" || out == "amazon_bedrock") return "provider_" + out;
  return out;
}

std::string derive_session_affinity_id(std::string_view prefix, std::string_view api_key) {
  const std::string key = trim(api_key);
  if (key.empty()) return std::string(prefix) + "-sess-default";
  std::string_view rest = key;
  const std::string_view key_prefix = vornic::build::kKeyPrefix;
  if (!key_prefix.empty() && rest.substr(0, key_prefix.size()) == key_prefix) {
    rest.remove_prefix(key_prefix.size());
  } else if (rest.substr(0, 7) == "Bearer ") {
    rest.remove_prefix(7);
  }
  std::size_t cut = std::min<std::size_t>(rest.size(), 16);
  // Never split a multi-byte character: cut before it instead.
  while (cut > 0 && cut < rest.size() && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
  return std::string(prefix) + "-sess-" + std::string(rest.substr(0, cut));
}

std::string trim(std::string_view text) {
  while (std::size_t width = white_space_width(text)) text.remove_prefix(width);
  while (std::size_t width = trailing_white_space_width(text)) text.remove_suffix(width);
  return std::string(text);
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// --- guarded edits ----------------------------------------------------------------------------------

fs::path original_path_for(const fs::path& path) {
  fs::path original = path;
  original += ".vornic-original";
  return original;
}

fs::path created_marker_path_for(const fs::path& path) {
  fs::path marker = path;
  marker += ".vornic-created";
  return marker;
}

namespace {

constexpr std::string_view kCreatedMarkerText =
    "Vornic AI created the file beside this one: there was no earlier version of it to keep.\n";

bool created_by_us(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(created_marker_path_for(path), error));
}

}  // namespace

std::function<void(const fs::path&)>& before_final_check_hook() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}

namespace {

std::string read_only_text(const fs::path& path) {
  return path_to_text(path) +
         " 是只读文件，文件保持原样，未作任何修改。如需让程序修改它，请先去掉它的只读属性，然后重试";
}

std::string hard_link_text(const fs::path& path) {
  return path_to_text(path) +
         " 还有其他名字（硬链接）：替换它会让这些名字不再指向同一份内容，文件保持原样，未作任何修改。"
         "请将它复制为一个独立的文件（或删除其他链接），然后重试";
}

std::string changed_meanwhile_text(const fs::path& path) {
  return path_to_text(path) + " 在修改期间被其他程序连续改写了 " + std::to_string(kEditTries) +
         " 次；为不丢失那个程序写入的内容，文件保持为它写入的样子，未作修改。请稍后（或关闭正在写入它的程序后）重试";
}

std::string write_failed_text(const fs::path& path, const std::string& reason) {
  return "写入 " + path_to_text(path) + " 失败: " + reason;
}

#ifndef _WIN32
// What tells one stored version of a file from the next.
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
};

Stamp stamp_of(const struct stat& info) { return Stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim}; }

bool same_stamp(const Stamp& a, const Stamp& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
         a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// The whole content of an open file, from its start.
bool read_all_fd(int fd, std::string& out) {
  out.clear();
  char block[1 << 16];
  off_t at = 0;
  while (true) {
    ssize_t got = ::pread(fd, block, sizeof block, at);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    out.append(block, static_cast<std::size_t>(got));
    at += got;
  }
}

// A copy of `content` at `name` (a temporary file renamed there: a link at that name is replaced,
// never followed), with the given mode and owner. `keep_existing`: a copy already there stays.
void write_copy(const fs::path& name, std::string_view content, mode_t mode, uid_t uid, gid_t gid,
                bool keep_existing) {
  const fs::path folder = name.has_parent_path() ? name.parent_path() : fs::path(".");
  remove_stale_temps(folder, name);
  struct stat info {};
  if (keep_existing && ::lstat(name.c_str(), &info) == 0) return;
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = folder / temp_name_for(name);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return;
  }
  if (fd < 0) return;
  bool ok = write_all(fd, content);
  ok = ok && (mode == 0600 || ::fchmod(fd, mode) == 0);
  [[maybe_unused]] int ignored = ::fchown(fd, uid, gid);
  ok = ::close(fd) == 0 && ok;
  if (ok && keep_existing) {
    // Never replaces a copy made meanwhile: link() fails when the name is taken.
    ok = ::link(temp.c_str(), name.c_str()) == 0;
    ::unlink(temp.c_str());
    return;
  }
  if (!ok || ::rename(temp.c_str(), name.c_str()) != 0) ::unlink(temp.c_str());
}

mode_t copy_mode(mode_t file_mode) { return file_mode & 0666; }
#endif

}  // namespace

#ifndef _WIN32
namespace {

// Whether lines that another program adds at the end of `before` land at the end of `after` as
// well: our change lies before the last line (which ends with a line break), so that what follows
// it is read in the same place, under the same table or mapping.
bool appends_land_alike(std::string_view before, std::string_view after) {
  if (before.empty() || before.back() != '\n') return false;
  const std::size_t previous = before.size() >= 2 ? before.rfind('\n', before.size() - 2) : std::string_view::npos;
  const std::string_view last_line = before.substr(previous == std::string_view::npos ? 0 : previous + 1);
  return after.size() >= last_line.size() && after.substr(after.size() - last_line.size()) == last_line &&
         (previous != std::string_view::npos || after == before);
}

constexpr int kCarryRounds = 256;

// Carries lines appended to the file (open as `fd`) over to the end of the temporary file `temp`
// (which holds `ours`): first `tail`, then, while the file keeps growing, what was added since,
// until its size and time stay as last seen. true when the temporary file then holds our edit
// of everything the file holds (`expected` is the file's stamp at that moment).
bool carry_appended(int fd, const fs::path& temp, std::string_view tail, std::size_t size, Stamp seen,
                    std::string& ours, Stamp& expected) {
  const int out = ::open(temp.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (out < 0) return false;
  std::string more(tail);
  bool settled = false;
  for (int round = 0; round < kCarryRounds; ++round) {
    if (!write_all(out, more)) break;
    ours += more;
    struct stat now {};
    if (::fstat(fd, &now) != 0) break;
    const Stamp stamp = stamp_of(now);
    if (same_stamp(stamp, seen)) {
      settled = true;
      break;
    }
    // Only a file that grew (same file, larger) is followed; anything else is edited afresh.
    if (static_cast<std::size_t>(now.st_size) <= size) break;
    more.assign(static_cast<std::size_t>(now.st_size) - size, '\0');
    const ssize_t got = ::pread(fd, more.data(), more.size(), static_cast<off_t>(size));
    if (got != static_cast<ssize_t>(more.size())) break;
    size = static_cast<std::size_t>(now.st_size);
    seen = stamp;
  }
  settled = ::close(out) == 0 && settled;
  expected = seen;
  return settled;
}

void write_backup_copies(const fs::path& path, std::string_view content, mode_t mode, uid_t uid, gid_t gid) {
  write_copy(backup_path_for(path), content, copy_mode(mode), uid, gid, false);
  // The file as the person had it: only for a file that was there before our first write.
  if (!created_by_us(path)) write_copy(original_path_for(path), content, copy_mode(mode), uid, gid, true);
}

// Notes that the file at `path` is being created by us (so that no later change keeps our own
// first write as "the file as it was before our first change").
void mark_created(const fs::path& path) {
  write_copy(created_marker_path_for(path), kCreatedMarkerText, 0666 & ~process_umask(), ::getuid(), ::getgid(),
             false);
}
}  // namespace

void write_backups(const fs::path& path, std::string_view content) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return;
  write_backup_copies(path, content, info.st_mode & 07777, info.st_uid, info.st_gid);
}

namespace {

struct EditCheck {
  int fd = -1;  // open on the current file, -1 when nothing is there
  struct stat info {};
  std::optional<std::string> content;
  ~EditCheck() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens and reads the file to edit, with every refusal that comes before writing.
vornic::Result<void> open_for_edit(const fs::path& shown, const fs::path& target, EditCheck& check) {
  check.fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (check.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};  // nothing there (a file in the way of a folder: the write says so)
    if (errno == ENXIO) return vornic::fail(unreadable_file_text(shown, kNotRegularText));
    return vornic::fail(unreadable_file_text(shown, system_text(errno)));
  }
  if (::fstat(check.fd, &check.info) != 0) return vornic::fail(unreadable_file_text(shown, system_text(errno)));
  if (S_ISDIR(check.info.st_mode)) return vornic::fail(write_failed_text(shown, system_text(EISDIR)));
  if (!S_ISREG(check.info.st_mode)) return vornic::fail(unreadable_file_text(shown, kNotRegularText));
  if ((check.info.st_mode & S_IWUSR) == 0) return vornic::fail(read_only_text(shown));
  if (check.info.st_nlink > 1) return vornic::fail(hard_link_text(shown));
  std::string text;
  if (!read_all_fd(check.fd, text)) return vornic::fail(unreadable_file_text(shown, system_text(errno)));
  check.content = std::move(text);
  // The version read: a write that lands after this is seen by the final check.
  if (::fstat(check.fd, &check.info) != 0) return vornic::fail(unreadable_file_text(shown, system_text(errno)));
  return {};
}

}  // namespace

vornic::Result<void> check_edit(const fs::path& path, const FileEdit& edit) {
  const std::optional<fs::path> target = resolve_write_target(path);
  if (!target) return vornic::fail(write_failed_text(path, system_text(ELOOP)));
  EditCheck check;
  if (auto opened = open_for_edit(path, *target, check); !opened) return opened;
  auto next = edit(check.content);
  if (!next) return next.failure();
  return {};
}

vornic::Result<bool> edit_file(const fs::path& path, const FileEdit& edit, bool holds_secret) {
  const std::optional<fs::path> target = resolve_write_target(path);
  if (!target) return vornic::fail(write_failed_text(path, system_text(ELOOP)));
  const fs::path folder = target->has_parent_path() ? target->parent_path() : fs::path(".");
  {
    std::error_code error;
    if (fs::is_directory(folder, error)) remove_stale_temps(folder, *target);
  }
  // Content that another program wrote into the copy we had just replaced: edited again and
  // put in place of our own write, as long as that write is still there unchanged.
  std::optional<std::string> late;
  std::string ours;
  for (int attempt = 0; attempt < kEditTries; ++attempt) {
    EditCheck check;
    if (auto opened = open_for_edit(path, *target, check); !opened) return opened.failure();
    const bool exists = check.fd >= 0;
    if (late && exists && *check.content != ours && check.content->size() > ours.size() &&
        check.content->compare(0, ours.size(), ours) == 0) {
      // Lines were added to our write as well, after those that reached the replaced copy: both kept, in that order.
      late->append(*check.content, ours.size());
    } else if (late && (!exists || *check.content != ours)) {
      late.reset();  // our write was changed otherwise: start over from what is there
    }
    auto next = edit(late ? late : check.content);
    if (!next) return next.failure();
    if (exists && *next == *check.content) return late.has_value();
    if (!exists) {
      if (auto made = ensure_parent_dir(*target); !made) return made.failure();
    }
    const Stamp before = exists ? stamp_of(check.info) : Stamp{};

    fs::path temp;
    int fd = -1;
    for (int n = 0; n < 16 && fd < 0; ++n) {
      temp = folder / temp_name_for(*target);
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0 && errno != EEXIST) return vornic::fail(write_failed_text(path, system_text(errno)));
    }
    if (fd < 0) return vornic::fail(write_failed_text(path, system_text(EEXIST)));
    mode_t mode = exists ? static_cast<mode_t>(check.info.st_mode & 07777)
                         : (holds_secret ? 0600 : (0666 & ~process_umask()));
    if (holds_secret) mode &= static_cast<mode_t>(~(S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH));
    int failure = 0;
    if (!write_all(fd, *next)) failure = errno;
    if (failure == 0 && mode != 0600 && ::fchmod(fd, mode) != 0) failure = errno;
    if (failure == 0 && exists) {
      // The owner stays where the process may keep it (only a privileged one can); a refusal is fine.
      [[maybe_unused]] int ignored = ::fchown(fd, check.info.st_uid, check.info.st_gid);
    }
    // The new bytes are durable before the rename, so even a power failure leaves the old or the
    // new file, never an empty one. A file that did not exist holds nothing to lose.
    if (failure == 0 && exists && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
      ::unlink(temp.c_str());
      return vornic::fail(write_failed_text(path, system_text(failure)));
    }
    if (exists && !late) write_backup_copies(path, *check.content, mode, check.info.st_uid, check.info.st_gid);
    if (!exists) mark_created(path);

    if (before_final_check_hook()) before_final_check_hook()(*target);
    // The final check: the file is still the one read, with the same content.
    bool unchanged = true;
    Stamp expected = before;
    bool carried = false;
    if (exists) {
      std::string again;
      struct stat now {};
      unchanged = read_all_fd(check.fd, again) && ::stat(target->c_str(), &now) == 0;
      if (unchanged && !(again == *check.content && same_stamp(stamp_of(now), before))) {
        unchanged = false;
        // Another program only added lines at the end (as Codex records trusted folders): they
        // are carried over to the end of our copy, where the edit would put them too, and the
        // check is made again on the size and time alone, reading only what was added. The time
        // another writer must leave free is then that of copying its latest lines, not that of the
        // whole edit; a write that still lands before the rename is caught after it (below).
        if (appends_land_alike(*check.content, *next) && again.size() > check.content->size() &&
            again.compare(0, check.content->size(), *check.content) == 0 &&
            stamp_of(now).dev == before.dev && stamp_of(now).ino == before.ino &&
            static_cast<std::size_t>(now.st_size) == again.size()) {
          unchanged = carry_appended(check.fd, temp, std::string_view(again).substr(check.content->size()),
                                     again.size(), stamp_of(now), *next, expected);
          carried = unchanged;
        }
      }
    } else {
      struct stat now {};
      unchanged = ::lstat(target->c_str(), &now) != 0 && errno == ENOENT;
    }
    if (!unchanged) {
      ::unlink(temp.c_str());
      if (!exists) ::unlink(created_marker_path_for(path).c_str());  // another program created it
      late.reset();
      continue;
    }
    if (::rename(temp.c_str(), target->c_str()) != 0) {
      const int error = errno;
      ::unlink(temp.c_str());
      return vornic::fail(write_failed_text(path, system_text(error)));
    }
    if (!exists) return true;
    if (carried) {
      // The carried lines were not flushed before the rename (that would widen the window again).
      const int flushed = ::open(target->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (flushed >= 0) {
        [[maybe_unused]] int ignored = ::fsync(flushed);
        ::close(flushed);
      }
    }
    // A write that reached the replaced copy between the check and the rename. When another
    // program was seen writing during this call, it may have opened the file just before the
    // rename and write a moment later: it is given that moment before the copy is looked at.
    if (carried || attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    struct stat after {};
    if (::fstat(check.fd, &after) == 0 && same_stamp(stamp_of(after), expected)) {
      if (!carried) return true;
      // Carried lines: what we wrote must be exactly our edit of everything the file held (a
      // second identical edit changes nothing); otherwise it is edited once more.
      auto settled = edit(std::optional<std::string>(*next));
      if (settled && *settled == *next) return true;
      late = *next;
      ours = std::move(*next);
      continue;
    }
    std::string content;
    if (!read_all_fd(check.fd, content)) return true;
    late = std::move(content);
    ours = std::move(*next);
  }
  return vornic::fail(changed_meanwhile_text(path));
}
#else
void write_backups(const fs::path& path, std::string_view content) {
  [[maybe_unused]] auto ignored = write_file_atomic(backup_path_for(path), content, /*holds_secret=*/true);
  std::error_code error;
  if (!created_by_us(path) && !fs::exists(fs::symlink_status(original_path_for(path), error)))
    [[maybe_unused]] auto kept = write_file_atomic(original_path_for(path), content, /*holds_secret=*/true);
}

namespace {

struct WinStamp {
  bool exists = false;
  ULONGLONG size = 0;
  FILETIME written{};
  DWORD attributes = 0;
};

WinStamp win_stamp(const fs::path& target) {
  WinStamp stamp;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &data)) return stamp;
  stamp.exists = true;
  stamp.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  stamp.written = data.ftLastWriteTime;
  stamp.attributes = data.dwFileAttributes;
  return stamp;
}

bool same_stamp(const WinStamp& a, const WinStamp& b) {
  return a.exists == b.exists && a.size == b.size && a.written.dwLowDateTime == b.written.dwLowDateTime &&
         a.written.dwHighDateTime == b.written.dwHighDateTime;
}

vornic::Result<std::optional<std::string>> open_for_edit(const fs::path& shown, const fs::path& target) {
  const WinStamp stamp = win_stamp(target);
  if (stamp.exists && (stamp.attributes & FILE_ATTRIBUTE_DIRECTORY))
    return vornic::fail(write_failed_text(shown, std::system_category().message(ERROR_ACCESS_DENIED)));
  if (stamp.exists && (stamp.attributes & FILE_ATTRIBUTE_READONLY)) return vornic::fail(read_only_text(shown));
  if (stamp.exists) {
    HANDLE probe = ::CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION info{};
      const bool linked = ::GetFileInformationByHandle(probe, &info) && info.nNumberOfLinks > 1;
      ::CloseHandle(probe);
      if (linked) return vornic::fail(hard_link_text(shown));
    }
  }
  return read_existing_file(target);
}

}  // namespace

vornic::Result<void> check_edit(const fs::path& path, const FileEdit& edit) {
  auto current = open_for_edit(path, path);
  if (!current) return current.failure();
  auto next = edit(*current);
  if (!next) return next.failure();
  return {};
}

vornic::Result<bool> edit_file(const fs::path& path, const FileEdit& edit, bool holds_secret) {
  {
    std::error_code error;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (fs::is_directory(folder, error)) remove_stale_temps(folder, path);
  }
  for (int attempt = 0; attempt < kEditTries; ++attempt) {
    const WinStamp before = win_stamp(path);
    auto current = open_for_edit(path, path);
    if (!current) return current.failure();
    auto next = edit(*current);
    if (!next) return next.failure();
    if (*current && *next == **current) return false;
    if (!*current) {
      if (auto made = ensure_parent_dir(path); !made) return made.failure();
      [[maybe_unused]] auto marked = write_file_atomic(created_marker_path_for(path), kCreatedMarkerText);
    } else {
      write_backups(path, **current);
    }
    if (before_final_check_hook()) before_final_check_hook()(path);
    if (!same_stamp(win_stamp(path), before) || read_file(path) != *current) continue;
    if (auto written = write_file_atomic(path, *next, holds_secret); !written)
      return vornic::fail(write_failed_text(path, written.error()));
    return true;
  }
  return vornic::fail(changed_meanwhile_text(path));
}
#endif

}  // namespace clients::injector_utils
