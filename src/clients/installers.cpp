#include "clients/installers.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "clients/commands.h"
#include "clients/detector.h"
#include "platform/os.h"

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace clients::installers {

namespace {

using detector::path_to_text;

constexpr const char* kNoCompleteInstaller = "未在下载目录找到该版本的完整安装包";
constexpr const char* kInvalidFileName = "文件名无效";

std::atomic<int> g_pending_exit_timers{0};

// Ends the process kExitDelay from now, whatever other threads are doing: a detached thread,
// exit code 0, no orderly shutdown.
void start_exit_timer() {
  platform::Os& os = platform::os();
  ++g_pending_exit_timers;
  std::thread([&os] {
    os.pause(kExitDelay);
    os.exit_process(0);
    --g_pending_exit_timers;  // reached only when the layer is a fake
  }).detach();
}

// Checks the file, starts it and arms the exit timer. Fails without starting anything when the
// check fails, and without the timer when the system refuses the start.
vornic::Result<void> verify_and_start(const fs::path& file) {
  auto& os = platform::os();
  if (auto verified = os.verify_installer(file); !verified.ok()) {
    return verified.failure();  // the layer's text says why the installer was refused
  }
  if (auto started = os.start_installer(file); !started.ok()) {
    return vornic::fail("启动安装程序失败: " + started.error());
  }
  start_exit_timer();
  return {};
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string last_error_text() {
  const int code = errno;
  if (code == 0) return std::make_error_code(std::errc::io_error).message();
  return std::generic_category().message(code);
}

// Writes the whole buffer to `path`: first into a new file of a temporary name beside it (created
// exclusively, so no existing file or link is ever opened and written through), then renamed
// over `path` once complete. Renaming replaces a link at `path` itself, never its target. A
// failed write leaves no temporary file behind and `path` as it was.
vornic::Result<void> write_whole_file(const fs::path& path, const std::string& bytes) {
  static std::atomic<unsigned> counter{0};
  const fs::path folder = path.parent_path();
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path temporary =
        folder / detector::path_from_text("." + path_to_text(path.filename()) + "." +
                                          std::to_string(static_cast<unsigned long long>(stamp) % 1000000007ULL) +
                                          "-" + std::to_string(counter++) + ".part");
    errno = 0;
#ifdef _WIN32
    const int fd = ::_wopen(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
#endif
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return vornic::fail(last_error_text());
    }
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
      const size_t chunk = std::min<size_t>(bytes.size() - done, 1u << 20);
#ifdef _WIN32
      const int wrote = ::_write(fd, bytes.data() + done, static_cast<unsigned>(chunk));
#else
      const ssize_t wrote = ::write(fd, bytes.data() + done, chunk);
      if (wrote < 0 && errno == EINTR) continue;
#endif
      if (wrote <= 0) {
        ok = false;
        break;
      }
      done += static_cast<size_t>(wrote);
    }
    std::string text = ok ? std::string() : last_error_text();
#ifdef _WIN32
    if (::_close(fd) != 0 && ok) {
#else
    if (::close(fd) != 0 && ok) {
#endif
      ok = false;
      text = last_error_text();
    }
    std::error_code error;
    if (ok) {
      fs::rename(temporary, path, error);
      if (!error) return {};
      text = error.message();
    }
    fs::remove(temporary, error);
    return vornic::fail(text);
  }
  return vornic::fail(std::make_error_code(std::errc::file_exists).message());
}
}  // namespace

int pending_exit_timers() { return g_pending_exit_timers.load(); }

std::optional<std::string> installer_file_name(std::string_view name) {
  const size_t slash = name.find_last_of("\\/");
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  for (char c : last) {
    if (c == ':' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  }
  return std::string(last);
}

std::optional<std::string> decode_base64(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '=') continue;
    const int value = base64_value(c);
    if (value < 0) return std::nullopt;
    buffer = ((buffer << 6) | static_cast<unsigned>(value)) & 0xFFFFu;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFFu);
    }
  }
  return out;
}

fs::path downloads_folder() {
  if (auto folder = platform::os().downloads_dir(); folder && !folder->empty()) return *folder;
  return detector::home_or_default() / "Downloads";
}

std::vector<fs::path> installer_candidates(const fs::path& downloads, const fs::path& temp,
                                           const std::string& name) {
  std::vector<fs::path> candidates;
  candidates.push_back(downloads / detector::path_from_text(name));
  candidates.push_back(temp / detector::path_from_text(name));
  std::string stem = name;
  while (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".exe") == 0) stem.resize(stem.size() - 4);
  for (int i = 1; i <= 10; ++i) {
    candidates.push_back(downloads / detector::path_from_text(stem + " (" + std::to_string(i) + ").exe"));
  }
  return candidates;
}

vornic::Result<std::optional<std::string>> pick_client_executable(const std::string& client_name) {
  auto picked = platform::os().pick_executable(client_name);
  if (!picked.ok()) return vornic::fail("打开系统文件选择框失败: " + picked.error());
  if (!picked.value()) return std::optional<std::string>{};
  std::string path = detector::trim_unicode(detector::lossy_utf8(*picked.value()));
  if (path.empty() || !detector::is_existing_file(path)) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(path));
}

vornic::Result<std::string> open_downloads_folder() {
  const std::string folder = path_to_text(downloads_folder());
  if (auto opened = platform::os().open_folder(folder); !opened.ok()) {
    return vornic::fail("打开文件夹失败: " + opened.error());
  }
  return "已打开下载目录: " + folder;
}

vornic::Result<std::string> run_installer_file(const std::string& file_name) {
  const auto name = installer_file_name(file_name);
  if (!name) return vornic::fail(kNoCompleteInstaller);
  std::optional<fs::path> chosen;
  for (const auto& candidate : installer_candidates(downloads_folder(), platform::os().temp_dir(), *name)) {
    std::error_code error;
    if (!fs::is_regular_file(candidate, error) || error) continue;
    const std::uintmax_t size = fs::file_size(candidate, error);
    if (error || size <= kCompleteInstallerMinBytes) continue;
    chosen = candidate;
    break;
  }
  if (!chosen) return vornic::fail(kNoCompleteInstaller);
  if (auto started = verify_and_start(*chosen); !started.ok()) return started.failure();
  return "已启动安装程序: " + path_to_text(*chosen);
}

vornic::Result<std::string> save_and_run_installer(const std::string& file_name, std::string_view base64) {
  // A system that does not run installers gets no installer file written.
  if (auto supported = platform::os().installers_supported(); !supported.ok()) return supported.failure();
  const auto bytes = decode_base64(base64);
  if (!bytes) return vornic::fail("Base64数据解析异常");
  const auto name = installer_file_name(file_name);
  if (!name) return vornic::fail(std::string("写入安装包文件失败: ") + kInvalidFileName);
  const fs::path target = downloads_folder() / detector::path_from_text(*name);
  if (auto written = write_whole_file(target, *bytes); !written.ok()) {
    return vornic::fail("写入安装包文件失败: " + written.error());
  }
  if (auto started = verify_and_start(target); !started.ok()) return started.failure();
  return "已成功启动安装包: " + path_to_text(target);
}

namespace {

// "name.ext" -> "name (n).ext" (the last extension, so "App-1.0.30.deb" -> "App-1.0.30 (2).deb");
// ".tar.*" archives keep both parts; a name without an extension gets the number at its end.
std::string numbered_name(const std::string& name, int n) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) dot = name.size();
  if (dot >= 4 && dot < name.size() && name.compare(dot - 4, 4, ".tar") == 0 && dot - 4 > 0) dot -= 4;
  return name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
}

}  // namespace

vornic::Result<std::string> save_update_package(const std::string& file_name, std::string_view base64) {
  const auto bytes = decode_base64(base64);
  if (!bytes) return vornic::fail("Base64数据解析异常");
  const auto name = installer_file_name(file_name);
  if (!name) return vornic::fail(std::string("保存更新包失败: ") + kInvalidFileName);
  const fs::path folder = downloads_folder();
  std::error_code error;
  if (!fs::is_directory(folder, error)) return vornic::fail("保存更新包失败: 下载目录不存在: " + path_to_text(folder));
  for (int n = 1; n <= 999; ++n) {
    const fs::path target = folder / detector::path_from_text(n == 1 ? *name : numbered_name(*name, n));
    if (fs::exists(fs::symlink_status(target, error))) continue;
    if (auto written = write_whole_file(target, *bytes); !written.ok()) {
      return vornic::fail("保存更新包失败: " + written.error());
    }
    return path_to_text(target);
  }
  return vornic::fail("保存更新包失败: 下载目录中同名文件过多");
}

vornic::Result<std::string> download_and_run_installer(const std::string& download_url,
                                                       const std::string& file_name) {
  if (auto supported = platform::os().installers_supported(); !supported.ok()) {
    return vornic::fail("下载并启动安装包失败: " + supported.error());
  }
  const auto name = installer_file_name(file_name);
  if (!name) return vornic::fail(std::string("下载并启动安装包失败: ") + kInvalidFileName);
  const fs::path target = downloads_folder() / detector::path_from_text(*name);
  if (auto started = platform::os().download_and_start_installer(download_url, target); !started.ok()) {
    return vornic::fail("下载并启动安装包失败: " + started.error());
  }
  return "已成功启动安装包: " + path_to_text(target);
}

}  // namespace clients::installers

namespace clients::commands {

void register_installer_commands(CommandTable& table) {
  namespace in = installers;
  auto text_answer = [](vornic::Result<std::string> result) -> vornic::Result<Json> {
    if (!result.ok()) return result.failure();
    return Json(result.value());
  };
  table.add("pick_client_executable", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
    auto picked = in::pick_client_executable(args.clean_text("clientName"));
    if (!picked.ok()) return picked.failure();
    return picked.value() ? Json(*picked.value()) : Json(nullptr);
  });
  table.add("open_downloads_folder", Kind::sync,
            [text_answer](const Args&) { return text_answer(in::open_downloads_folder()); });
  table.add("run_installer_file", Kind::sync,
            [text_answer](const Args& args) { return text_answer(in::run_installer_file(args.clean_text("fileName"))); });
  table.add("save_and_run_installer", Kind::sync, [text_answer](const Args& args) {
    const std::string file_name = args.clean_text("fileName");
    const std::string base64 = args.text("fileBase64");
    return text_answer(in::save_and_run_installer(file_name, base64));
  });
  table.add("save_update_package", Kind::sync, [text_answer](const Args& args) {
    return text_answer(in::save_update_package(args.clean_text("fileName"), args.text("fileBase64")));
  });
  table.add("download_and_run_installer", Kind::async, [text_answer](const Args& args) {
    const std::string download_url = args.clean_text("downloadUrl");
    const std::string file_name = args.clean_text("fileName");
    return text_answer(in::download_and_run_installer(download_url, file_name));
  });
}

}  // namespace clients::commands
