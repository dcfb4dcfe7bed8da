// The image skill: a small package (instructions + a Python script) that lets an agent client
// generate images through the gateway, mounted into and removed from each client's skill folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/result.h"

namespace clients::injector_skills {

namespace fs = std::filesystem;

using Steps = std::vector<std::string>;

inline constexpr const char* kSkillFolderName = "ai-image-generator";
inline constexpr const char* kOldSkillFolderName = "vornic-image";

// The two generated documents of the package.
// `gateway` is used as given (callers strip trailing "/"); values are escaped for the
// language they land in, so no gateway or key text can change what the script or commands do.
std::string render_generate_py(std::string_view gateway, std::string_view api_key);
std::string render_skill_md(std::string_view gateway, std::string_view api_key,
                            std::string_view script_path);

// Writes SKILL.md and scripts/generate.py into `skill_dir`; answers the folder as text.
vornic::Result<std::string> write_skill_to_dir(const fs::path& skill_dir, std::string_view gateway_url,
                                               std::string_view api_key);

// --- helpers shared with the clients' rooms ------------------------------------------------

// The skill's folder, and the folder of its older name, in a skill root.
fs::path skill_dir_in(const fs::path& root);
fs::path old_dir_in(const fs::path& root);
// Whether anything (file, folder, even a dangling link) sits at `path`.
bool something_at(const fs::path& path);
// Removes a folder with its content; true when nothing is left there.
bool remove_tree(const fs::path& path, std::error_code& error);
void remove_tree_quietly(const fs::path& path);

// A skill folder that several clients load (Claude Desktop and Claude Code share
// ~/.claude/skills) records the clients it is mounted for in kMountRecordName inside it:
// a mount adds its client, a restore takes its client off and removes the folder only when no
// other client is left on it. A folder without the record (an older mount) is removed as before.
inline constexpr const char* kMountRecordName = ".mounted-for";
// Adds the client to the folder's record (the folder exists: the skill was just written).
void record_mount(const fs::path& skill_dir, std::string_view client_id);
// Takes the client off the record; true when another client is still on it (the folder stays).
bool release_mount(const fs::path& skill_dir, std::string_view client_id);
// The step of a restore that kept a folder another client still uses.
std::string kept_for_others_step(const fs::path& skill_dir);

// A client with one skill root: the old folder removed, the skill written; a failing write
// fails the mount. The step is `step_prefix` and the folder written.
vornic::Result<Steps> mount_single(const fs::path& root, std::string_view gateway_url, std::string_view api_key,
                                   std::string_view step_prefix);
// Its restore: the skill folder removed (then `step` is reported), the old folder too.
Steps restore_single(const fs::path& root, std::string_view step);

// A skill root several clients load: mount_single, then the client recorded on the folder.
vornic::Result<Steps> mount_shared(const fs::path& root, std::string_view client_id, std::string_view gateway_url,
                                   std::string_view api_key, std::string_view step_prefix);
// Its restore: the client taken off the record; while another client is still on it the
// folder stays (kept_for_others_step is reported), else restore_single.
Steps restore_shared(const fs::path& root, std::string_view client_id, std::string_view step);

// The client's skill roots, in the order they are checked (empty for an unknown id).
std::vector<fs::path> skill_roots(const fs::path& home, std::string_view client_id);

// True when the client's skill folder (or the old one) exists. Never fails.
bool check_image_skill_status(std::string_view client_id);

vornic::Result<Steps> inject_codex_image_skill(std::string_view gateway_url, std::string_view api_key,
                                               const std::optional<std::string>& default_text_model);
vornic::Result<Steps> inject_claude_image_skill(std::string_view gateway_url, std::string_view api_key);
vornic::Result<Steps> inject_hermes_image_skill(std::string_view gateway_url, std::string_view api_key);
vornic::Result<Steps> inject_opencode_image_skill(std::string_view gateway_url, std::string_view api_key);

vornic::Result<Steps> restore_codex_image_skill();
vornic::Result<Steps> restore_claude_image_skill();
vornic::Result<Steps> restore_hermes_image_skill();
vornic::Result<Steps> restore_opencode_image_skill();

vornic::Result<Steps> inject_image_skill_unified(std::string_view client_id, std::string_view gateway_url,
                                                 std::string_view api_key,
                                                 const std::optional<std::string>& default_text_model);
vornic::Result<Steps> restore_image_skill_unified(std::string_view client_id);

}  // namespace clients::injector_skills
