// Codex quick settings and session visibility repair.
#include "clients/codex/codex_state.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>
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
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "clients/commands.h"
#include "clients/injector_utils.h"
#include "formats/toml_document.h"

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

using injector_utils::load_toml;
using toml_document::TomlDocument;
using toml_document::TomlState;


// --- session files -------------------------------------------------------------------------------

using injector_utils::process_gone;

unsigned long current_pid() { return injector_utils::current_process_id(); }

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

// Replaces `target` by `temp` atomically, with the target's mode and (where the process may
// keep it: when run as root) its owner; the temporary file is removed on failure.
bool replace_file(const fs::path& temp, const fs::path& target) {
  std::error_code error;
  fs::perms perms = fs::status(target, error).permissions();
  if (!error) fs::permissions(temp, perms, fs::perm_options::replace, error);
#ifndef _WIN32
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    [[maybe_unused]] int ignored = ::chown(temp.c_str(), info.st_uid, info.st_gid);
  }
#endif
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
Result<void> backup_open_database(sqlite3* source, const fs::path& target, const fs::path& database) {
  fs::path temp = with_suffix(target, ".tmp");
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) remove_quietly(with_suffix(temp, suffix));
#ifndef _WIN32
  // The copy holds what the database holds: created owner-only (SQLite keeps the mode of the
  // empty file it opens), then given the database's own mode and owner, never a wider one.
  struct stat original {};
  const bool have_original = ::stat(database.c_str(), &original) == 0;
  {
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(std::generic_category().message(errno));
    ::close(fd);
  }
#else
  (void)database;
#endif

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
#ifndef _WIN32
  if (have_original) {
    ::chmod(temp.c_str(), original.st_mode & 0666);
    [[maybe_unused]] int ignored = ::chown(temp.c_str(), original.st_uid, original.st_gid);
  }
#endif
  std::error_code error;
  // A link at the copy's name is replaced, never followed.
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

  (void)backup_open_database(db.handle, with_suffix(database, ".bak"), database);  // a failed copy is no reason to stop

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
  if (auto made = utils::make_folder(codex); !made) return fail("创建 .codex 目录失败: " + made.error());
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
  auto edit = utils::toml_file_edit(config_path, [context_window_1m](toml::table& table) {
    if (context_window_1m) {
      table.insert_or_assign("model_context_window", kContextWindow1m);
      table.insert_or_assign("model_auto_compact_token_limit", kAutoCompactLimit);
    } else {
      table.erase("model_context_window");
      table.erase("model_auto_compact_token_limit");
    }
  });
  // The texts of edit_file name the file and the reason already.
  auto written = utils::edit_file(config_path, edit, /*holds_secret=*/true);
  if (!written) return written.failure();
  return true;
}

// --- model catalogue switch --------------------------------------------------------------------------

namespace {

constexpr const char* kCatalogKey = "model_catalog_json";

std::string toml_basic_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (ch == '"') out += "\\\"";
    else if (ch == '\\') out += "\\\\";
    else if (ch == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

// Offsets where each line starts (1-based line n starts at starts[n - 1]); one past the end last.
std::vector<std::size_t> line_starts(std::string_view text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  if (starts.back() != text.size()) starts.push_back(text.size());
  return starts;
}

// A table written under a [header] (or made by one), or an array written as [[header]].
bool under_header(const toml::node& node) {
  if (const toml::table* table = node.as_table()) return !table->is_inline();
  if (const toml::array* array = node.as_array()) {
    if (array->empty()) return false;
    for (const auto& element : *array) {
      const toml::table* table = element.as_table();
      if (table == nullptr || table->is_inline()) return false;
    }
    return true;
  }
  return false;
}

std::string edit_lines(std::string_view text, std::size_t erase_from, std::size_t erase_to, std::string_view insert) {
  std::string out;
  out.reserve(text.size() + insert.size() + 2);
  out.append(text.substr(0, erase_from));
  if (!insert.empty() && erase_from > 0 && erase_from == text.size() && text[erase_from - 1] != '\n') {
    out += text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  }
  out.append(insert);
  out.append(text.substr(erase_to));
  return out;
}

}  // namespace

Result<std::string> with_top_level_string(std::string_view text, std::string_view key, const std::optional<std::string>& value) {
  toml::table original = toml_document::parse_toml_or_empty(text);
  toml::table expected = original;
  if (value) expected.insert_or_assign(key, *value);
  else expected.erase(key);

  const std::vector<std::size_t> starts = line_starts(text);
  const std::string eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  const std::string line = value ? std::string(key) + " = " + toml_basic_string(*value) + eol : std::string();
  auto line_offset = [&](std::size_t line_number) {  // 1-based; past the end gives the text's size
    return line_number == 0 ? 0 : line_number - 1 < starts.size() ? starts[line_number - 1] : text.size();
  };

  std::vector<std::pair<std::size_t, std::size_t>> spans;  // candidate (erase from, erase to)
  if (const toml::node* current = original.get(key)) {
    const toml::source_region& where = current->source();
    if (where.begin.line == 0) return fail("无法定位 config.toml 中的 " + std::string(key));
    spans.emplace_back(line_offset(where.begin.line), line_offset(where.end.line + 1));
  } else if (value) {
    std::size_t last_value_line = 0;
    for (const auto& [name, node] : original) {
      if (under_header(node)) continue;
      last_value_line = std::max<std::size_t>(last_value_line, node.source().end.line);
    }
    std::size_t at = line_offset(last_value_line + 1);
    spans.emplace_back(at, at);
    std::size_t top = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    if (at != top) spans.emplace_back(top, top);
  } else {
    return std::string(text);
  }

  for (const auto& [from, to] : spans) {
    std::string edited = edit_lines(text, from, to, line);
    toml::table reread = toml_document::parse_toml_or_empty(edited);
    bool valid = !reread.empty() || expected.empty();
    if (valid && reread == expected) return edited;
  }
  return fail("无法在保持 config.toml 其余内容不变的情况下修改 " + std::string(key));
}

Result<CodexCatalogState> load_codex_model_catalog(std::string_view provider_id) {
  auto codex = get_codex_dir();
  if (!codex) return codex.failure();
  CodexCatalogState state;
  fs::path catalog = *codex / (utils::trim(provider_id) + "-model-catalog.json");
  state.catalog_path = path_text(catalog);
  std::error_code error;
  state.catalog_exists = fs::is_regular_file(catalog, error);
  TomlDocument doc = load_toml(*codex / "config.toml");
  if (doc.state == TomlState::unreadable) return fail("读取 config.toml 失败: " + path_text(*codex / "config.toml"));
  state.enabled = doc.state == TomlState::parsed && doc.table[kCatalogKey].is_string();
  return state;
}

Result<CodexCatalogState> set_codex_model_catalog(std::string_view provider_id, bool enabled) {
  auto current = load_codex_model_catalog(provider_id);
  if (!current) return current.failure();
  auto codex = get_codex_dir();
  if (!codex) return codex.failure();
  fs::path config_path = *codex / "config.toml";
  TomlDocument doc = load_toml(config_path);
  if (doc.state == TomlState::unparsable) {
    return fail("config.toml 不是有效的 TOML，文件保持不变: " + path_text(config_path));
  }
  if (enabled && !current->catalog_exists) {
    return fail("Codex 专属模型目录不存在，请先一键启动 Codex 完成注入: " + current->catalog_path);
  }
  if (!enabled && doc.state == TomlState::missing) return *current;
  const std::optional<std::string> wanted = enabled ? std::optional<std::string>(current->catalog_path) : std::nullopt;
  // The file holds the plan key: it keeps its mode but loses other people's access.
  auto written = utils::edit_file(
      config_path,
      [&wanted](const std::optional<std::string>& text) -> Result<std::string> {
        return with_top_level_string(text.value_or(""), kCatalogKey, wanted);
      },
      /*holds_secret=*/true);
  if (!written) return fail("写入 config.toml 失败: " + written.error());
  return load_codex_model_catalog(provider_id);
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
  std::uintmax_t source_bytes = 0;  // size of the original when it was copied
};

std::function<void(const fs::path&)>& before_replace_hook() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}

// Puts a staged copy in place unless the original changed size since it was copied (Codex
// still writing to it): the rename would drop what was appended, so the file is left alone.
bool replace_if_unchanged(const PendingRewrite& pending) {
  if (before_replace_hook()) before_replace_hook()(pending.target);
  std::error_code error;
  std::uintmax_t now = fs::file_size(pending.target, error);
  if (error || now != pending.source_bytes) {
    fs::remove(pending.temp, error);
    return false;
  }
  return replace_file(pending.temp, pending.target);
}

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
    pending.source_bytes = head.size();
    while (ok) {
      std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in.get());
      if (got == 0) {
        ok = std::ferror(in.get()) == 0;
        break;
      }
      ok = write_all(out.get(), std::string_view(buffer.data(), got));
      pending.bytes += got;
      pending.source_bytes += got;
    }
    ok = (sync ? out.commit() : out.close()) && ok;
  }
  if (!ok) {
    fs::remove(pending.temp, error);
    return std::nullopt;
  }
  return pending;
}

// Rewrites collected in groups. On Linux the staged files of a group are made durable together
// before any is renamed into place:
// - a small group (the usual repair: a few sessions) syncs only its own files: the write-back of
//   every file is started first (sync_file_range), then each is waited for with fdatasync, so the
//   disk works on the whole group at once and what other programs have pending does not add to
//   the repair's time;
// - a large group (a first repair of a long history) is flushed with one syncfs per filesystem:
//   one fdatasync per file costs a journal commit each (about 2 ms here, seconds for 2,000 files),
//   while one syncfs costs tens of milliseconds on a quiet disk. The trade-off: syncfs also waits
//   for other programs' pending writes on that filesystem.
// Elsewhere every file is synced as it is written.
class RewriteBatch {
 public:
  RewriteBatch() = default;
  ~RewriteBatch() { discard(); }

  bool add(const fs::path& file, std::string_view provider_id, const fs::path& codex_home) {
    // A linked file may live on another filesystem than the one synced for the group.
    std::error_code error;
    if (fs::is_symlink(file, error)) {
      auto pending = stage_session_rewrite(file, provider_id, true, codex_home);
      bool replaced = pending && replace_if_unchanged(*pending);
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
      if (replace_if_unchanged(pending)) ++done_;
    }
    pending_.clear();
    bytes_ = 0;
  }

  std::uint64_t done() const { return done_; }

 private:
#ifdef __linux__
  static constexpr bool kBatchedSync = true;
  bool sync_folder() {
    std::vector<int> fds;
    fds.reserve(pending_.size());
    bool ok = true;
    const bool whole_filesystem = pending_.size() > kFileSyncLimit;
    for (const auto& pending : pending_) {
      const int fd = ::open(pending.temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) {
        ok = false;
        break;
      }
      if (!whole_filesystem) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // start the write-back; a hint only
      fds.push_back(fd);
    }
    if (whole_filesystem) {
      const bool synced = ok && sync_filesystems(fds);
      for (const int fd : fds) ::close(fd);
      return synced;
    }
    // Waited for from a few threads at once: a journaling filesystem then commits several
    // files' metadata together instead of one commit per file.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> synced{ok};
    auto worker = [&] {
      for (std::size_t i = next++; i < fds.size(); i = next++) {
        if (::fdatasync(fds[i]) != 0) synced = false;
      }
    };
    std::vector<std::thread> helpers;
    const std::size_t threads = std::min<std::size_t>(kSyncThreads, fds.size());
    for (std::size_t i = 1; i < threads; ++i) helpers.emplace_back(worker);
    worker();
    for (auto& helper : helpers) helper.join();
    for (const int fd : fds) ::close(fd);
    return synced;
  }
  static constexpr std::size_t kSyncThreads = 8;
  // Above this many files in a group, one syncfs per filesystem is cheaper than a sync per file.
  static constexpr std::size_t kFileSyncLimit = 32;

  // One syncfs for each filesystem the files are on (a folder of the tree may be a mount point).
  static bool sync_filesystems(const std::vector<int>& fds) {
    std::set<dev_t> done;
    for (const int fd : fds) {
      struct stat info {};
      if (::fstat(fd, &info) != 0) return false;
      if (!done.insert(info.st_dev).second) continue;
      if (::syncfs(fd) != 0) return false;
    }
    return true;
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

  std::vector<PendingRewrite> pending_;
  std::uintmax_t bytes_ = 0;
  std::uint64_t done_ = 0;
};

}  // namespace

bool repair_session_file(const fs::path& file, std::string_view provider_id) {
  auto pending = stage_session_rewrite(file, provider_id, true, file.parent_path());
  return pending && replace_if_unchanged(*pending);
}

void set_before_session_replace_hook(std::function<void(const fs::path&)> hook) { before_replace_hook() = std::move(hook); }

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
    RewriteBatch batch;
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
  auto catalog_json = [](const codex_state::CodexCatalogState& state) {
    Json out = Json::object();
    out["enabled"] = state.enabled;
    out["catalog_path"] = state.catalog_path;
    out["catalog_exists"] = state.catalog_exists;
    return out;
  };
  auto provider_of = [](const Args& args) {
    return injector_utils::sanitize_provider_id(args.text_or_null("brandId").value_or(injector_utils::kDefaultProviderId));
  };
  table.add("load_codex_model_catalog", Kind::sync, [=](const Args& args) -> vornic::Result<Json> {
    auto state = codex_state::load_codex_model_catalog(provider_of(args));
    if (!state) return state.failure();
    return catalog_json(*state);
  });
  table.add("set_codex_model_catalog", Kind::sync, [=](const Args& args) -> vornic::Result<Json> {
    bool enabled = args.boolean("enabled");
    auto state = codex_state::set_codex_model_catalog(provider_of(args), enabled);
    if (!state) return state.failure();
    return catalog_json(*state);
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
