// Codex state maintenance: the quick context settings in config.toml, and the repair that
// relabels Codex's stored threads and session files with one provider so that they show again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace clients::codex_state {

namespace fs = std::filesystem;

struct CodexQuickConfig {
  bool context_window_1m = false;
  std::int64_t auto_compact_limit = 900000;
  bool operator==(const CodexQuickConfig&) const = default;
};

struct CodexRepairResult {
  bool success = true;
  std::string message;
  std::uint64_t rows = 0;
  std::uint64_t files = 0;
};

inline constexpr std::int64_t kContextWindow1m = 1000000;
inline constexpr std::int64_t kAutoCompactLimit = 900000;

// home/.codex, created when missing.
vornic::Result<fs::path> get_codex_dir();

vornic::Result<CodexQuickConfig> load_codex_quick_config();
// Sets (on) or removes (off) the two context keys. Refuses to replace a config.toml that
// exists but cannot be read or parsed.
vornic::Result<bool> save_codex_quick_config(bool context_window_1m);

vornic::Result<CodexRepairResult> repair_codex_session_visibility(std::string_view provider_id);

// The decision for one session file, from its first line (without the line break; a trailing
// "\r" is allowed): the new first line when the file must be rewritten, nullopt when it stays.
std::optional<std::string> repaired_session_first_line(std::string_view first_line, std::string_view provider_id);

// Rewrites one session file when its first line needs it; true when the file was rewritten.
// Reads only the first line to decide; the rest is copied byte for byte into a temporary file
// that then replaces the original.
bool repair_session_file(const fs::path& file, std::string_view provider_id);

// Deepest nesting of arrays and objects a first line may have to be rewritten.
inline constexpr int kMaxSessionLineDepth = 256;
// The longest first line (metadata record) of a session file that the repair reads.
inline constexpr std::size_t kMaxSessionFirstLine = std::size_t{16} << 20;


// --- the model catalogue switch ------------------------------------------------------------

// Whether config.toml names a model catalogue (top-level "model_catalog_json"), and where the
// brand's catalogue file is.
struct CodexCatalogState {
  bool enabled = false;
  std::string catalog_path;
  bool catalog_exists = false;
};

vornic::Result<CodexCatalogState> load_codex_model_catalog(std::string_view provider_id);
// Adds (enabled: pointing at the brand's catalogue file, which must exist) or removes the
// "model_catalog_json" key. Every other byte of config.toml stays as it was; a file that
// cannot be read or parsed is left alone and the call fails.
vornic::Result<CodexCatalogState> set_codex_model_catalog(std::string_view provider_id, bool enabled);

// `text` (valid TOML) with the top-level string key `key` set to `value`, or removed when
// `value` is nullopt, changing only the key's own line. Fails when the edit cannot be made
// without touching anything else.
vornic::Result<std::string> with_top_level_string(std::string_view text, std::string_view key,
                                                  const std::optional<std::string>& value);

// --- test seam ---------------------------------------------------------------------------------

// Called with each session file just before its repaired copy replaces it (tests append to the
// file here to play a Codex that is still writing). Empty by default.
void set_before_session_replace_hook(std::function<void(const fs::path&)> hook);

}  // namespace clients::codex_state
