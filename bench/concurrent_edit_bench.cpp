// Another program's writes are never lost to an injection, and a run killed at any moment loses
// nothing of the person's file.
//
// 1. Concurrent appender: while injections (alternating between two keys, so each one changes
//    the file) run back to back, a second thread appends one record per millisecond to the same
//    file, the way Codex records trusted folders (open, append, close). Targets: a 1 KB and a
//    5 MiB config.toml, and Hermes' config.yaml. Printed: records appended, records lost (goal 0),
//    injections, the median injection time, and the floor: the median time of a bare atomic
//    write of the same bytes (temporary file, flush, rename; no reading, no check) in the same
//    run, with the ratio.
// (--appender runs these alone.)
// 2. kill -9: a child process injects into a large commented config.toml in a loop; it is killed
//    at random moments. After every kill the file reads as TOML, holds every comment line of the
//    person's and ends with the last record; the .bak reads as TOML. Printed: kills, damaged
//    files (goal 0), leftover temporary files after the next run (goal 0).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_home.h"
#include "clients/injector.h"
#include "clients/injector_utils.h"
#include "formats/toml_document.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using clients::injector::InjectedModelItem;

const std::vector<InjectedModelItem> kModels = {{"gpt-6-sol", "GPT-6 Sol"}};

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_all(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The person's commented Codex settings, about `bytes` long.
std::string person_toml(std::size_t bytes) {
  std::ostringstream out;
  out << "# my Codex settings\nmodel = \"o4-mini\"  # the default\n\n";
  for (int i = 0; out.tellp() < static_cast<std::streamoff>(bytes); ++i) {
    out << "# server " << i << ": keeps the build tools at hand\n[mcp_servers.tool_" << i << "]\n"
        << "command = \"npx\"\nargs = [\"-y\", \"@example/tool-" << i << "\"]\n\n";
  }
  out << "# folders I trust\n[projects.\"/home/me/base\"]\ntrust_level = \"trusted\"\n";
  return out.str();
}

std::string person_yaml() {
  return "# Hermes\nmodel: old-model\nterminal:\n  backend: local\n# keys\napi_key: old\n";
}

std::string record(bool yaml, int n) {
  if (yaml) return "bench_record_" + std::to_string(n) + ": " + std::to_string(n) + "\n";
  return "[projects.\"/home/me/p" + std::to_string(n) + "\"]\ntrust_level = \"trusted\"\n";
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void appender_run(const char* name, const std::string& client, const fs::path& relative, const std::string& initial,
                  int milliseconds) {
  const int injections = milliseconds;
  const fs::path home = bench::fresh_home();
  const fs::path file = home / relative;
  write_all(file, initial);
  const bool yaml = client == "hermes";
  // The first injection creates the other files of the step, so that every measured one only edits.
  (void)clients::injector::inject_client_configuration(client, "http://127.0.0.1:3000/v1", "sk-warm", std::nullopt,
                                                       std::nullopt, kModels);

  std::atomic<bool> stop{false};
  std::atomic<int> appended{0};
  std::thread appender([&] {
    auto next = Clock::now();
    while (!stop.load()) {
      next += std::chrono::milliseconds(1);
      const std::string line = record(yaml, appended.load());
      int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd >= 0) {
        if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) appended.fetch_add(1);
        ::close(fd);
      }
      std::this_thread::sleep_until(next);
    }
  });
  std::vector<double> times;
  int failed = 0;
  // Injections for `seconds` (the file grows by a record each millisecond meanwhile).
  const auto until = Clock::now() + std::chrono::milliseconds(injections);
  for (int i = 0; Clock::now() < until; ++i) {
    const std::string key = "sk-bench-" + std::to_string(i % 2);
    const auto start = Clock::now();
    auto steps = clients::injector::inject_client_configuration(client, "http://127.0.0.1:3000/v1", key, std::nullopt,
                                                                std::nullopt, kModels);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!steps) ++failed;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop = true;
  appender.join();

  const std::string text = read_all(file);
  int lost = 0;
  for (int n = 0; n < appended.load(); ++n) {
    if (text.find(record(yaml, n)) == std::string::npos) ++lost;
  }
  // The floor: a bare atomic write of the same bytes.
  std::vector<double> floor_times;
  const fs::path floor_file = home / "floor.bin";
  for (int i = 0; i < 20; ++i) {
    const auto start = Clock::now();
    const fs::path temp = home / "floor.tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), floor_file.c_str());
    floor_times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  const double took = median(times);
  const double floor = median(floor_times);
  std::printf("%-34s appended %6d  lost %d  injections %4d (failed %d)  median %8.3f ms  floor %8.3f ms  ratio %6.1fx\n",
              name, appended.load(), lost, static_cast<int>(times.size()), failed, took, floor,
              floor > 0 ? took / floor : 0.0);
  std::fflush(stdout);
  fs::remove_all(home);
}

std::vector<std::string> comment_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '#') lines.push_back(line);
  }
  return lines;
}

void kill_run(int kills) {
  const fs::path home = bench::fresh_home();
  const fs::path file = home / ".codex" / "config.toml";
  const std::string person = person_toml(3u << 20);
  write_all(file, person);
  const std::vector<std::string> comments = comment_lines(person);
  std::mt19937 random{std::random_device{}()};
  int damaged = 0;
  int leftovers = 0;
  for (int k = 0; k < kills; ++k) {
    pid_t child = ::fork();
    if (child == 0) {
      for (int i = 0;; ++i) {
        (void)clients::injector::inject_client_configuration(
            "codex", "http://127.0.0.1:3000/v1", "sk-kill-" + std::to_string(k) + "-" + std::to_string(i),
            std::nullopt, std::nullopt, kModels);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(1000, 120000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string text = read_all(file);
    bool whole = clients::toml_document::parse_toml(text).ok();
    for (std::size_t at = 0, c = 0; whole && c < comments.size(); ++c) {
      at = text.find(comments[c], at);
      whole = at != std::string::npos;
    }
    whole = whole && text.find("[projects.\"/home/me/base\"]") != std::string::npos;
    const fs::path backup = clients::injector_utils::backup_path_for(file);
    if (fs::exists(backup)) whole = whole && clients::toml_document::parse_toml(read_all(backup)).ok();
    if (!whole) ++damaged;
  }
  // The next run removes what the killed ones left.
  (void)clients::injector::inject_client_configuration("codex", "http://127.0.0.1:3000/v1", "sk-after", std::nullopt,
                                                       std::nullopt, kModels);
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) ++leftovers;
  }
  std::printf("kill -9 during edits of a 3 MiB commented config.toml: kills %d  damaged %d  leftover temporary files %d "
              "(floor: 0 and 0)\n",
              kills, damaged, leftovers);
  fs::remove_all(home);
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  bool appender_only = false;  // --appender: the concurrent-appender measurements alone
  for (int i = 1; i < argc; ++i) {
    quick = quick || std::string(argv[i]) == "--quick";
    appender_only = appender_only || std::string(argv[i]) == "--appender";
  }
  // The last argument: how long the injections run, in milliseconds.
  appender_run("config.toml 1 KB + appender", "codex", ".codex/config.toml", person_toml(1024), quick ? 1000 : 3000);
  appender_run("config.toml 5 MiB + appender", "codex", ".codex/config.toml", person_toml(5u << 20), quick ? 3000 : 6000);
  appender_run("Hermes config.yaml + appender", "hermes", ".hermes/config.yaml", person_yaml(), quick ? 1000 : 3000);
  if (!appender_only) kill_run(quick ? 20 : 100);
  return 0;
}
