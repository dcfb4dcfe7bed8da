// A scripted OS layer for the client-process tests: answers from fields the test sets and
// records every call in order, so rule orders and fallbacks can be asserted on any machine.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/os.h"

namespace testing_support {

// Replays whatever the test put into the public fields: each non-const override appends one line
// to calls and then, if it returns anything, answers from its matching field. The const lookups
// leave no trace in calls, and env() alone reads the real process environment. Overrides returning
// Result share answer(), where an empty failure field means success and a filled one becomes an
// error with that text. ScopedOs makes an instance the current platform layer, so the instance
// must outlive that scope.
class ScriptedOs final : public platform::Os {
 public:
  using Result = vornic::Result<void>;

  // Answers.
  std::optional<std::filesystem::path> profile;
  std::optional<std::filesystem::path> downloads;
  std::filesystem::path temp;
  // Only the queried name is lowered before the lookup: an entry "codex.exe" answers for
  // "Codex.exe" too, while an entry "Codex.exe" would match no query.
  std::set<std::string> running;  // lower-case image names that "tasklist" lists
  platform::DiscoverySnapshot snapshot;
  std::optional<std::string> running_executable_answer;
  std::optional<std::string> running_executable_failure;
  bool start_file_ok = true;
  std::optional<std::string> shell_open_failure;
  std::optional<std::string> spawn_failure;
  std::optional<std::string> open_url_failure;
  std::optional<std::string> open_folder_failure;
  // Left empty, pick_executable() still succeeds but carries no path; pick_failure is what turns
  // the call into an error.
  std::optional<std::string> picked;
  std::optional<std::string> pick_failure;
  std::optional<std::string> verify_failure;
  std::optional<std::string> start_installer_failure;
  std::optional<std::string> download_failure;

  // Every call, in order, as "operation|argument|argument".
  std::vector<std::string> calls;

  // Keeps call order. End the prefix with the separator to select one operation: "open_" matches
  // open_link, open_url and open_folder, "open_url|" just the one. An empty prefix returns the
  // whole record.
  std::vector<std::string> calls_starting_with(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& call : calls) {
      // With position 0, rfind can match nowhere but at the start, so this is a plain prefix test.
      if (call.rfind(prefix, 0) == 0) out.push_back(call);
    }
    return out;
  }

  std::optional<std::string> env(const std::string& name) const override {
    const char* value = std::getenv(name.c_str());
    // Building a std::string from a null pointer is undefined, so unset is split off here. A
    // variable set to nothing still comes back as an empty string, not nullopt.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
  std::optional<std::filesystem::path> profile_dir() const override { return profile; }
  std::optional<std::filesystem::path> downloads_dir() const override { return downloads; }
  std::filesystem::path temp_dir() const override { return temp; }

  bool is_process_running(const std::string& image_name) override {
    // Recorded before lowering, so assertions see the caller's own spelling.
    calls.push_back("running?|" + image_name);
    std::string lower = image_name;
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char above 0x7F may have.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return running.count(lower) > 0;
  }
  platform::DiscoverySnapshot discovery_snapshot() override {
    calls.push_back("snapshot");
    return snapshot;
  }
  void kill_image(const std::string& image_name) override { calls.push_back("kill|" + image_name); }
  void stop_matching(const std::string& pattern) override { calls.push_back("stop|" + pattern); }
  vornic::Result<std::optional<std::string>> running_executable(const std::string& name) override {
    calls.push_back("probe|" + name);
    // Failure is looked at first, so it wins when both fields are set; the probe is already in
    // calls by then.
    if (running_executable_failure) return vornic::fail(*running_executable_failure);
    return running_executable_answer;
  }
  void start_app(const std::string& target) override { calls.push_back("start_app|" + target); }
  void open_link(const std::string& target) override { calls.push_back("open_link|" + target); }
  bool start_file(const std::string& path, const std::string& working_dir) override {
    calls.push_back("start_file|" + path + "|" + working_dir);
    return start_file_ok;
  }
  Result shell_open(const std::string& path, const std::string& working_dir) override {
    calls.push_back("shell_open|" + path + "|" + working_dir);
    return answer(shell_open_failure);
  }
  Result spawn_detached(const std::string& path, const std::string& working_dir) override {
    calls.push_back("spawn|" + path + "|" + working_dir);
    return answer(spawn_failure);
  }
  Result open_url(const std::string& url) override {
    calls.push_back("open_url|" + url);
    return answer(open_url_failure);
  }
  Result open_folder(const std::string& folder) override {
    calls.push_back("open_folder|" + folder);
    return answer(open_folder_failure);
  }
  vornic::Result<std::optional<std::string>> pick_executable(const std::string& client_name) override {
    calls.push_back("pick|" + client_name);
    if (pick_failure) return vornic::fail(*pick_failure);
    return picked;
  }
  Result verify_installer(const std::filesystem::path& file) override {
    calls.push_back("verify|" + file.string());
    return answer(verify_failure);
  }
  Result start_installer(const std::filesystem::path& file) override {
    calls.push_back("start_installer|" + file.string());
    return answer(start_installer_failure);
  }
  Result download_and_start_installer(const std::string& url, const std::filesystem::path& target) override {
    // Nothing is fetched and no file appears at target; a test that needs one must create it.
    calls.push_back("download|" + url + "|" + target.string());
    return answer(download_failure);
  }

 private:
  static Result answer(const std::optional<std::string>& failure) {
    if (failure) return vornic::fail(*failure);
    return {};
  }
};

// Installs a ScriptedOs for the lifetime of the object.
class ScopedOs {
 public:
  explicit ScopedOs(platform::Os& os) { platform::set_os(&os); }
  // Clears the layer instead of restoring an earlier one, so scopes must not be nested: the inner
  // one would end the outer one's effect.
  ~ScopedOs() { platform::set_os(nullptr); }
  // A copy would clear the layer at its own destruction, while the first object is still in scope.
  ScopedOs(const ScopedOs&) = delete;
  ScopedOs& operator=(const ScopedOs&) = delete;
};

}  // namespace testing_support
