// A throwaway home folder for benchmarks that write the clients' files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace bench {

// A new empty folder under the temporary folder, made the home (and the Windows profile folders).
inline std::filesystem::path fresh_home() {
  static std::mt19937_64 engine{std::random_device{}()};
  std::filesystem::path home = std::filesystem::temp_directory_path() / ("vornic-bench-" + std::to_string(engine()));
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("APPDATA", (home / "AppData" / "Roaming").c_str(), 1);
  setenv("LOCALAPPDATA", (home / "AppData" / "Local").c_str(), 1);
  return home;
}

}  // namespace bench
