#include "clients/installers.h"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <thread>

#include "clients/commands.h"
#include "clients/detector.h"
#include "platform/os.h"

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

// Writes the whole buffer, replacing the file; a partly written file is removed.
vornic::Result<void> write_whole_file(const fs::path& path, const std::string& bytes) {
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return vornic::fail(last_error_text());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) {
    std::string text = last_error_text();
    out.close();
    std::error_code ignored;
    fs::remove(path, ignored);
    return vornic::fail(text);
  }
  out.close();
  if (out.fail()) return vornic::fail(last_error_text());
  return {};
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

vornic::Result<std::string> download_and_run_installer(const std::string& download_url,
                                                       const std::string& file_name) {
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
    auto picked = in::pick_client_executable(args.text("clientName"));
    if (!picked.ok()) return picked.failure();
    return picked.value() ? Json(*picked.value()) : Json(nullptr);
  });
  table.add("open_downloads_folder", Kind::sync,
            [text_answer](const Args&) { return text_answer(in::open_downloads_folder()); });
  table.add("run_installer_file", Kind::sync,
            [text_answer](const Args& args) { return text_answer(in::run_installer_file(args.text("fileName"))); });
  table.add("save_and_run_installer", Kind::sync, [text_answer](const Args& args) {
    const std::string file_name = args.text("fileName");
    const std::string base64 = args.text("fileBase64");
    return text_answer(in::save_and_run_installer(file_name, base64));
  });
  table.add("download_and_run_installer", Kind::async, [text_answer](const Args& args) {
    const std::string download_url = args.text("downloadUrl");
    const std::string file_name = args.text("fileName");
    return text_answer(in::download_and_run_installer(download_url, file_name));
  });
}

}  // namespace clients::commands
