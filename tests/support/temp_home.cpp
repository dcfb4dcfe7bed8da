/*
 * Gives a test a private home folder and puts the environment back afterwards. TempHome makes a
 * new folder, then routes its changes through set_env(), which remembers each variable's earlier
 * value for the destructor to restore. The environment belongs to the whole process, so
 * overlapping homes must end in reverse order of creation.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

std::optional<std::string> get(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void put(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // On Windows an empty value removes the variable.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

}  // namespace

fs::path make_temp_dir(const std::string& prefix) {
  std::random_device device;
  std::mt19937_64 engine(device());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / (prefix + std::to_string(engine()));
    std::error_code error;
    // True only if this call created the folder; an existing name gives false and leads to another
    // random number, up to 100 tries.
    if (fs::create_directory(candidate, error)) return candidate;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempHome::TempHome() : root_(make_temp_dir("vornic-home-")) {
  set_env("HOME", root_.string());
  set_env("USERPROFILE", root_.string());
  for (const char* name : {"APPDATA", "LOCALAPPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                           "XDG_CACHE_HOME", "XDG_DOWNLOAD_DIR"}) {
    set_env(name, std::nullopt);
  }
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_) put(name, value);
  std::error_code error;
  // A test may have made the root read-only, which would block the removal. The error_code forms
  // keep this destructor from throwing.
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(root_, error);
}

void TempHome::set_env(const std::string& name, const std::optional<std::string>& value) {
  // Only the first value is kept: A changed to B and then C is restored to A, and a variable that
  // was unset is unset again.
  if (!saved_.count(name)) saved_[name] = get(name);
  put(name, value);
}

void write_text(const fs::path& path, const std::string& text) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << text;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace testing_support
