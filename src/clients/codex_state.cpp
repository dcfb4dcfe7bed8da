// Codex quick settings and session visibility repair.
#include "clients/codex_state.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "clients/commands.h"
#include "clients/injector_utils.h"
#include "clients/toml_document.h"

namespace clients::codex_state {
namespace {

namespace utils = clients::injector_utils;
using vornic::fail;
using vornic::Result;

constexpr const char* kDatabaseName = "state_5.sqlite";

std::string path_text(const fs::path& path) { return utils::path_to_text(path); }

bool something_at(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

std::string random_suffix() {
  static std::mt19937_64 engine{std::random_device{}()};
  char buffer[20];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(engine()));
  return buffer;
}

// --- config.toml ---------------------------------------------------------------------------------

using toml_document::load_toml;
using toml_document::TomlDocument;
using toml_document::TomlState;


// --- session files -------------------------------------------------------------------------------

#ifdef _WIN32
unsigned long current_pid() { return ::GetCurrentProcessId(); }
bool process_gone(unsigned long pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process != nullptr) {
    ::CloseHandle(process);
    return false;
  }
  return ::GetLastError() == ERROR_INVALID_PARAMETER;
}
#else
unsigned long current_pid() { return static_cast<unsigned long>(::getpid()); }
bool process_gone(unsigned long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }
#endif

// ".<name>.tmp-<pid>-<random>": the process that made it is named, so that a later repair can
// tell a copy left behind by a killed run from one being written right now.
std::string session_temp_name(const fs::path& target) {
  return "." + path_text(target.filename()) + ".tmp-" + std::to_string(current_pid()) + "-" + random_suffix();
}

// A temporary session copy of a run that was killed: ".<name>.jsonl.tmp-<pid>-<hex>" of a
// process that is gone, or the older ".<name>.jsonl.tmp-<16 hex>" form.
bool is_stale_session_temp(const fs::path& name_path) {
  const std::string name = path_text(name_path);
  const std::size_t mark = name.rfind(".jsonl.tmp-");
  if (name.empty() || name[0] != '.' || mark == std::string::npos) return false;
  const std::string rest = name.substr(mark + 11);
  auto all_hex = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  };
  const std::size_t dash = rest.find('-');
  if (dash == std::string::npos) return rest.size() == 16 && all_hex(rest);
  const std::string pid_text = rest.substr(0, dash);
  if (pid_text.empty() || pid_text.find_first_not_of("0123456789") != std::string::npos || !all_hex(rest.substr(dash + 1)))
    return false;
  const unsigned long pid = std::stoul(pid_text);
  return pid != current_pid() && process_gone(pid);
}

// A FILE* that closes itself.
class File {
 public:
  File(const fs::path& path, const char* mode) {
#ifdef _WIN32
    std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    handle_ = _wfopen(path.c_str(), wide_mode.c_str());
#else
    handle_ = std::fopen(path.c_str(), mode);
#endif
  }
  // A new file for writing, created owner-only; fails when the name is taken.
  explicit File(const fs::path& path) {
#ifdef _WIN32
    handle_ = _wfopen(path.c_str(), L"wb");  // the name is new: it holds this process id and a random part
#else
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      handle_ = ::fdopen(fd, "wb");
      if (handle_ == nullptr) ::close(fd);
    }
#endif
  }
  ~File() {
    if (handle_ != nullptr) std::fclose(handle_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  std::FILE* get() const { return handle_; }

  // Flushes to the operating system and closes; false on any failure.
  bool close() {
    if (handle_ == nullptr) return false;
    bool ok = std::fclose(handle_) == 0;
    handle_ = nullptr;
    return ok;
  }

  // Flushes to the disk and closes; false on any failure.
  bool commit() {
    if (handle_ == nullptr) return false;
    bool ok = std::fflush(handle_) == 0;
#ifdef _WIN32
    ok = ok && _commit(_fileno(handle_)) == 0;
#else
    ok = ok && ::fsync(fileno(handle_)) == 0;
#endif
    ok = std::fclose(handle_) == 0 && ok;
    handle_ = nullptr;
    return ok;
  }

 private:
  std::FILE* handle_ = nullptr;
};

bool write_all(std::FILE* out, std::string_view bytes) {
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

// Nesting depth of arrays and objects outside strings (stops counting past `limit`).
int nesting_depth(std::string_view line, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// Replaces `target` by `temp` atomically; the temporary file is removed on failure.
bool replace_file(const fs::path& temp, const fs::path& target) {
  std::error_code error;
  fs::perms perms = fs::status(target, error).permissions();
  if (!error) fs::permissions(temp, perms, fs::perm_options::replace, error);
  error.clear();
  fs::rename(temp, target, error);
  if (error) {
    fs::remove(temp, error);
    return false;
  }
  return true;
}

// --- state database ------------------------------------------------------------------------------

struct Database {
  sqlite3* handle = nullptr;
  ~Database() {
    if (handle != nullptr) sqlite3_close_v2(handle);
  }
};

struct Statement {
  sqlite3_stmt* handle = nullptr;
  ~Statement() {
    if (handle != nullptr) sqlite3_finalize(handle);
  }
};

void remove_quietly(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
}

fs::path with_suffix(const fs::path& path, const char* suffix) {
  fs::path out = path;
  out += suffix;
  return out;
}

// Copies the open database `source` into `target` with the online backup API. The copy is
// built beside the target and renamed over it when complete, as a self-contained file in
// rollback-journal mode (no -wal needed to read it).
Result<void> backup_open_database(sqlite3* source, const fs::path& target) {
  fs::path temp = with_suffix(target, ".tmp");
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) remove_quietly(with_suffix(temp, suffix));

  Database copy;
  int rc = sqlite3_open_v2(path_text(temp).c_str(), &copy.handle,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return fail(sqlite3_errstr(rc));
  sqlite3_busy_timeout(copy.handle, 5000);

  sqlite3_backup* backup = sqlite3_backup_init(copy.handle, "main", source, "main");
  if (backup == nullptr) return fail(sqlite3_errmsg(copy.handle));
  // Locks held by another connection are waited out for at most five seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (true) {
    rc = sqlite3_backup_step(backup, -1);
    bool retry = rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
    if (rc == SQLITE_DONE || !retry || std::chrono::steady_clock::now() >= deadline) break;
    if (rc != SQLITE_OK) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE || finished != SQLITE_OK) {
    std::string why = sqlite3_errstr(rc != SQLITE_DONE ? rc : finished);
    sqlite3_close_v2(copy.handle);
    copy.handle = nullptr;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) remove_quietly(with_suffix(temp, suffix));
    return fail(why);
  }
  // The copied header may say WAL; make the copy a plain single file.
  sqlite3_exec(copy.handle, "SELECT count(*) FROM sqlite_master; PRAGMA journal_mode=DELETE;", nullptr, nullptr,
               nullptr);
  sqlite3_close_v2(copy.handle);
  copy.handle = nullptr;

  // A stale -wal beside the old copy would be replayed onto the new one.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) remove_quietly(with_suffix(target, suffix));
  std::error_code error;
  fs::rename(temp, target, error);
  if (error) {
    remove_quietly(temp);
    return fail(error.message());
  }
  return {};
}

// Relabels the rows of "threads"; answers the number of rows changed (0 when anything fails).
std::uint64_t repair_database(const fs::path& database, const std::string& provider_id) {
  Database db;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path_text(database).c_str(), &db.handle, flags, nullptr) != SQLITE_OK) return 0;
  sqlite3_busy_timeout(db.handle, 5000);

  {
    Statement probe;
    if (sqlite3_prepare_v2(db.handle, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='threads'", -1,
                           &probe.handle, nullptr) != SQLITE_OK) {
      return 0;
    }
    if (sqlite3_step(probe.handle) != SQLITE_ROW) return 0;
  }

  (void)backup_open_database(db.handle, with_suffix(database, ".bak"));  // a failed copy is no reason to stop

  Statement update;
  if (sqlite3_prepare_v2(db.handle,
                         "UPDATE threads SET model_provider = ?1 WHERE model_provider IS NULL OR model_provider != ?1",
                         -1, &update.handle, nullptr) != SQLITE_OK) {
    return 0;
  }
  if (sqlite3_bind_text(update.handle, 1, provider_id.data(), static_cast<int>(provider_id.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    return 0;
  }
  if (sqlite3_step(update.handle) != SQLITE_DONE) return 0;
  return static_cast<std::uint64_t>(sqlite3_changes64(db.handle));
}

}  // namespace

// --- Codex folder and quick settings ----------------------------------------------------------------

Result<fs::path> get_codex_dir() {
  auto home = utils::home_dir();
  if (!home) return home.failure();
  fs::path codex = *home / ".codex";
  if (something_at(codex)) return codex;
  std::error_code error;
  fs::create_directories(codex, error);
  if (error) return fail("创建 .codex 目录失败: " + error.message());
  return codex;
}

Result<CodexQuickConfig> load_codex_quick_config() {
  auto codex = get_codex_dir();
  if (!codex) return codex.failure();
  CodexQuickConfig config;
  TomlDocument doc = load_toml(*codex / "config.toml");
  if (doc.state != TomlState::parsed) return config;
  if (auto window = doc.table["model_context_window"].value_exact<std::int64_t>()) {
    config.context_window_1m = *window > 999999;
  }
  if (auto limit = doc.table["model_auto_compact_token_limit"].value_exact<std::int64_t>()) {
    config.auto_compact_limit = *limit;
  }
  return config;
}

Result<bool> save_codex_quick_config(bool context_window_1m) {
  auto codex = get_codex_dir();
  if (!codex) return codex.failure();
  fs::path config_path = *codex / "config.toml";
  // Never replace a file whose settings we could not see: that would wipe them.
  auto loaded = toml_document::load_toml_for_change(config_path);
  if (!loaded) return loaded.failure();
  const TomlDocument& before = *loaded;
  TomlDocument doc{before.state, before.table, {}, {}};
  if (context_window_1m) {
    doc.table.insert_or_assign("model_context_window", kContextWindow1m);
    doc.table.insert_or_assign("model_auto_compact_token_limit", kAutoCompactLimit);
  } else {
    doc.table.erase("model_context_window");
    doc.table.erase("model_auto_compact_token_limit");
  }
  auto text = toml_document::document_text(before, doc.table);
  if (!text) return fail("序列化 config.toml 失败: " + text.error());
  auto written = utils::write_file_atomic(config_path, *text, true);
  if (!written) return fail("写入 config.toml 失败: " + written.error());
  return true;
}

// --- session visibility repair -------------------------------------------------------------------------

std::optional<std::string> repaired_session_first_line(std::string_view first_line, std::string_view provider_id) {
  if (first_line.find("\"session_meta\"") == std::string_view::npos) return std::nullopt;
  if (first_line.find("\"model_provider\"") == std::string_view::npos) return std::nullopt;
  // Serialising is recursive: a pathologically nested line is left as it is.
  if (nesting_depth(first_line, kMaxSessionLineDepth) > kMaxSessionLineDepth) return std::nullopt;
  nlohmann::json doc = nlohmann::json::parse(first_line, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto payload = doc.find("payload");
  if (payload == doc.end() || !payload->is_object()) return std::nullopt;
  auto current = payload->find("model_provider");
  if (current != payload->end() && current->is_string() && current->get_ref<const std::string&>() == provider_id) {
    return std::nullopt;
  }
  (*payload)["model_provider"] = std::string(provider_id);
  std::string line = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (!first_line.empty() && first_line.back() == '\r') line += '\r';  // keep a CRLF file CRLF
  return line;
}

namespace {

// A rewritten session file waiting in its temporary file to replace the original.
struct PendingRewrite {
  fs::path temp;
  fs::path target;
  std::uintmax_t bytes = 0;
};

// Decides from the first line and, when the file must change, writes the new first line and
// the unchanged rest into a temporary file beside it. `sync` forces the copy to the disk.
std::optional<PendingRewrite> stage_session_rewrite(const fs::path& file, std::string_view provider_id, bool sync,
                                                    const fs::path& codex_home) {
  // A linked session file is rewritten where it really lives (the link stays a link), but only
  // when that is inside Codex's own folder: a link to anywhere else is left alone.
  fs::path target = file;
  std::error_code error;
  if (fs::is_symlink(file, error)) {
    target = fs::canonical(file, error);
    if (error) return std::nullopt;
    const fs::path home = fs::canonical(codex_home, error);
    if (error) return std::nullopt;
    auto [home_end, target_it] = std::mismatch(home.begin(), home.end(), target.begin(), target.end());
    if (home_end != home.end()) return std::nullopt;
    std::error_code kind_error;
    if (!fs::is_regular_file(target, kind_error)) return std::nullopt;
  }

  File in(target, "rb");
  if (!in) return std::nullopt;
  std::setvbuf(in.get(), nullptr, _IONBF, 0);
  // Read up to the first line break only: a first small read covers the usual metadata line,
  // so the cost per file does not grow with the file's size.
  std::string head;
  std::size_t newline = std::string::npos;
  std::vector<char> buffer(4096);
  while (newline == std::string::npos) {
    // A first line longer than any metadata record is no session file of Codex's: left alone,
    // without holding the whole file in memory.
    if (head.size() >= kMaxSessionFirstLine) return std::nullopt;
    std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (got == 0) return std::nullopt;  // end of file (or a read error) before any line break
    std::size_t searched = head.size();
    head.append(buffer.data(), got);
    newline = head.find('\n', searched);
    if (buffer.size() < (std::size_t{1} << 16)) buffer.resize(std::size_t{1} << 16);
  }
  auto line = repaired_session_first_line(std::string_view(head).substr(0, newline), provider_id);
  if (!line) return std::nullopt;

  PendingRewrite pending{target.parent_path() / session_temp_name(target), target, 0};
  bool ok = false;
  {
    File out(pending.temp);
    if (!out) return std::nullopt;
    std::setvbuf(out.get(), nullptr, _IOFBF, std::size_t{1} << 16);
    buffer.resize(std::size_t{1} << 16);
    std::string_view rest = std::string_view(head).substr(newline);
    ok = write_all(out.get(), *line) && write_all(out.get(), rest);
    pending.bytes = line->size() + rest.size();
    while (ok) {
      std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in.get());
      if (got == 0) {
        ok = std::ferror(in.get()) == 0;
        break;
      }
      ok = write_all(out.get(), std::string_view(buffer.data(), got));
      pending.bytes += got;
    }
    ok = (sync ? out.commit() : out.close()) && ok;
  }
  if (!ok) {
    fs::remove(pending.temp, error);
    return std::nullopt;
  }
  return pending;
}

// Rewrites collected in groups: on Linux one filesystem sync covers a whole group instead of
// one sync per file; elsewhere every file is synced as it is written.
class RewriteBatch {
 public:
  explicit RewriteBatch(const fs::path& folder) : folder_(folder) {}
  ~RewriteBatch() { discard(); }

  bool add(const fs::path& file, std::string_view provider_id, const fs::path& codex_home) {
    // A linked file may live on another filesystem than the one synced for the group.
    std::error_code error;
    if (fs::is_symlink(file, error)) {
      auto pending = stage_session_rewrite(file, provider_id, true, codex_home);
      bool replaced = pending && replace_file(pending->temp, pending->target);
      if (replaced) ++done_;
      return replaced;
    }
    auto pending = stage_session_rewrite(file, provider_id, !kBatchedSync, codex_home);
    if (!pending) return false;
    bytes_ += pending->bytes;
    pending_.push_back(std::move(*pending));
    if (pending_.size() >= 256 || bytes_ >= (std::uintmax_t{64} << 20)) flush();
    return true;
  }

  // Puts the staged files in place.
  void flush() {
    if (pending_.empty()) return;
    if (!sync_folder()) {
      discard();
      return;
    }
    for (const auto& pending : pending_) {
      if (replace_file(pending.temp, pending.target)) ++done_;
    }
    pending_.clear();
    bytes_ = 0;
  }

  std::uint64_t done() const { return done_; }

 private:
#ifdef __linux__
  static constexpr bool kBatchedSync = true;
  bool sync_folder() {
    int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
  }
#else
  static constexpr bool kBatchedSync = false;
  bool sync_folder() { return true; }
#endif

  void discard() {
    std::error_code error;
    for (const auto& pending : pending_) fs::remove(pending.temp, error);
    pending_.clear();
    bytes_ = 0;
  }

  fs::path folder_;
  std::vector<PendingRewrite> pending_;
  std::uintmax_t bytes_ = 0;
  std::uint64_t done_ = 0;
};

}  // namespace

bool repair_session_file(const fs::path& file, std::string_view provider_id) {
  auto pending = stage_session_rewrite(file, provider_id, true, file.parent_path());
  return pending && replace_file(pending->temp, pending->target);
}

Result<CodexRepairResult> repair_codex_session_visibility(std::string_view provider_id) {
  auto codex = get_codex_dir();
  if (!codex) return codex.failure();
  std::string provider = utils::trim(provider_id);
  if (provider.empty()) return fail("目标供应商标识不能为空");

  CodexRepairResult result;
  fs::path database = *codex / kDatabaseName;
  std::error_code error;
  if (fs::exists(database, error)) result.rows = repair_database(database, provider);

  fs::path sessions = *codex / "sessions";
  if (fs::is_directory(sessions, error)) {
    // Dated subfolders (sessions/YYYY/MM/DD/...) at any depth; linked folders are not entered.
    RewriteBatch batch(sessions);
    fs::recursive_directory_iterator it(sessions, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      const fs::directory_entry& entry = *it;
      if (is_stale_session_temp(entry.path().filename())) {
        remove_quietly(entry.path());
        continue;
      }
      if (entry.path().extension() != ".jsonl") continue;
      std::error_code kind_error;
      if (!entry.is_regular_file(kind_error)) continue;
      batch.add(entry.path(), provider, *codex);
    }
    batch.flush();
    result.files = batch.done();
  }

  result.success = true;
  result.message = "会话可见性校正完成：更新了 " + std::to_string(result.rows) + " 条数据库线程与 " +
                   std::to_string(result.files) + " 个历史会话文件";
  return result;
}

}  // namespace clients::codex_state

// ---------------------------------------------------------------------------------------------
// Native commands
// ---------------------------------------------------------------------------------------------

namespace clients::commands {

namespace {

Json quick_config_json(const codex_state::CodexQuickConfig& config) {
  Json out = Json::object();
  out["context_window_1m"] = config.context_window_1m;
  out["auto_compact_limit"] = config.auto_compact_limit;
  return out;
}

// Decodes a CodexQuickConfig argument: both keys required, with their types.
codex_state::CodexQuickConfig decode_quick_config(const Args& args, const Json& value) {
  codex_state::CodexQuickConfig config;
  auto window = value.find("context_window_1m");
  if (window == value.end()) args.reject("config", "missing field `context_window_1m`");
  if (!window->is_boolean()) args.reject("config", "invalid type for `context_window_1m`, expected a boolean");
  auto limit = value.find("auto_compact_limit");
  if (limit == value.end()) args.reject("config", "missing field `auto_compact_limit`");
  bool fits = limit->is_number_integer() &&
              (!limit->is_number_unsigned() ||
               limit->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX));
  if (!fits) args.reject("config", "invalid type for `auto_compact_limit`, expected i64");
  config.context_window_1m = window->get<bool>();
  config.auto_compact_limit = limit->get<std::int64_t>();
  return config;
}

}  // namespace

void register_codex_state_commands(CommandTable& table) {
  table.add("load_codex_quick_config", Kind::sync, [](const Args&) -> vornic::Result<Json> {
    auto config = codex_state::load_codex_quick_config();
    if (!config) return config.failure();
    return quick_config_json(*config);
  });
  table.add("save_codex_quick_config", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
    codex_state::CodexQuickConfig config = decode_quick_config(args, args.object("config"));
    auto saved = codex_state::save_codex_quick_config(config.context_window_1m);
    if (!saved) return saved.failure();
    return Json(true);
  });
  table.add("repair_codex_session_visibility", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
    std::optional<std::string> brand_id = args.text_or_null("brandId");
    std::string provider = injector_utils::sanitize_provider_id(brand_id.value_or(injector_utils::kDefaultProviderId));
    auto repaired = codex_state::repair_codex_session_visibility(provider);
    if (!repaired) return repaired.failure();
    Json out = Json::object();
    out["success"] = repaired->success;
    out["message"] = repaired->message;
    out["rows"] = repaired->rows;
    out["files"] = repaired->files;
    return out;
  });
}

}  // namespace clients::commands
