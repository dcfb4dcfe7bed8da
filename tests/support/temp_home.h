// A throwaway home folder for tests: HOME (and the folder variables derived from it) point
// into a fresh temporary folder for the lifetime of the object, and are restored afterwards.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace testing_support {

namespace fs = std::filesystem;

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const fs::path& path() const { return root_; }
  fs::path operator/(const fs::path& relative) const { return root_ / relative; }

  // Sets (or with nullopt unsets) an environment variable until this object goes away.
  void set_env(const std::string& name, const std::optional<std::string>& value);

 private:
  fs::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Small file helpers for fixtures.
void write_text(const fs::path& path, const std::string& text);
std::string read_text(const fs::path& path);
fs::path make_temp_dir(const std::string& prefix = "vornic-test-");

}  // namespace testing_support
