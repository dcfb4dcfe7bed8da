// The Linux layer against the real machine: processes started and stopped for real, desktop
// entries and XDG folders in a throwaway home, handlers replaced by recording scripts.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "platform/os.h"
#include "platform/posix/desktop_entries.h"
#include "platform/posix/proc_table.h"
#include "platform/posix/spawn.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempHome;
using testing_support::write_text;

platform::Os& os() { return platform::native_os(); }

void make_executable(const fs::path& path, const std::string& text) {
  write_text(path, text);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

fs::path copy_program(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all);
  return to;
}

// Pids of live processes running this executable.
std::vector<pid_t> pids_of(const fs::path& executable) {
  std::vector<pid_t> pids;
  for (const auto& process : platform::posix::list_processes()) {
    if (process.executable == executable.string()) pids.push_back(process.pid);
  }
  return pids;
}

template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = 3000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return predicate();
}

// Stops what a test started, whatever happened in it.
struct Reaper {
  fs::path executable;
  ~Reaper() {
    for (pid_t pid : pids_of(executable)) ::kill(pid, SIGKILL);
  }
};

// The pid of a process under this name in a new look at the table (0: none).
pid_t pid_named(platform::posix::RecentProcessTable& table, const std::string& name) {
  for (const auto& entry : *table.get()) {
    if (entry.comm == name) return entry.pid;
  }
  return 0;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PosixProcesses, ACopyNamedLikeAClientIsFoundAndStopped) {
  TempHome home;
  fs::path codex = copy_program("/bin/sleep", home / "Codex App" / "codex");
  Reaper reaper{codex};
  ASSERT_TRUE(platform::posix::start_detached(codex.string(), {"30"}, (home / "Codex App").string()).ok());
  ASSERT_TRUE(eventually([&] { return !pids_of(codex).empty(); }));

  for (const char* name : {"codex.exe", "codex", "CODEX.EXE", "Codex"}) EXPECT_TRUE(os().is_process_running(name)) << name;
  EXPECT_FALSE(os().is_process_running("codex-nonexistent-client.exe"));

  auto found = os().running_executable("codex");
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found.value().has_value());
  EXPECT_TRUE(fs::exists(*found.value()));
  auto processes = os().discovery_snapshot().processes;
  EXPECT_NE(std::find(processes.begin(), processes.end(), codex.string()), processes.end());

  os().kill_image("codex.exe");
  EXPECT_TRUE(pids_of(codex).empty());
}

TEST(PosixProcesses, StopMatchingUsesTheWildcardList) {
  TempHome home;
  fs::path helper = copy_program("/bin/sleep", home / "claude-vornic-helper");
  fs::path other = copy_program("/bin/sleep", home / "vornic-bystander");
  Reaper reap_helper{helper}, reap_other{other};
  ASSERT_TRUE(platform::posix::start_detached(helper.string(), {"30"}, "").ok());
  ASSERT_TRUE(platform::posix::start_detached(other.string(), {"30"}, "").ok());
  ASSERT_TRUE(eventually([&] { return !pids_of(helper).empty() && !pids_of(other).empty(); }));

  os().stop_matching("nothing-like-it*,CLAUDE-VORNIC*");
  EXPECT_TRUE(pids_of(helper).empty());
  EXPECT_EQ(pids_of(other).size(), 1u);  // not matched, left alone
  os().stop_matching("vornic-bystander; rm -rf /");  // refused pattern: nothing stopped
  EXPECT_EQ(pids_of(other).size(), 1u);
}

TEST(PosixProcesses, AProcessIgnoringTermIsKilledAfterTheGracePeriodWithItsChildren) {
  TempHome home;
  fs::path hermes = copy_program("/bin/sh", home / "hermes");
  Reaper reaper{hermes};
  fs::path marker = home / "child.pid";
  std::string script = "trap '' TERM; sleep 30 & echo $! > '" + marker.string() + "'; while :; do sleep 1; done";
  ASSERT_TRUE(platform::posix::start_detached(hermes.string(), {"-c", script}, "").ok());
  ASSERT_TRUE(eventually([&] { return !read_file(marker).empty(); }));
  pid_t child = static_cast<pid_t>(std::stol(read_file(marker)));

  const auto started = std::chrono::steady_clock::now();
  os().kill_image("Hermes.exe");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1000ms);  // waited for TERM first
  EXPECT_TRUE(pids_of(hermes).empty());
  EXPECT_TRUE(eventually([&] { return ::kill(child, 0) != 0 || read_file("/proc/" + std::to_string(child) + "/stat").find(") Z") != std::string::npos; }));
}

// A shell that answers TERM by starting a subshell (a copy of itself, not yet anything else):
// the stop must find and kill that child too, though it did not exist when the stop began.
TEST(PosixProcesses, AChildStartedDuringTheGracePeriodIsKilledToo) {
  TempHome home;
  fs::path hermes = copy_program("/bin/sh", home / "hermes");
  Reaper reaper{hermes};
  fs::path marker = home / "late.pid";
  fs::path ready = home / "trap.ready";  // written once the TERM trap is in place
  std::string script = "trap '(while :; do sleep 0.2; done) & echo $! > \"" + marker.string() +
                       "\"' TERM; echo ok > \"" + ready.string() + "\"; while :; do sleep 0.2; done";
  ASSERT_TRUE(platform::posix::start_detached(hermes.string(), {"-c", script}, "").ok());
  ASSERT_TRUE(eventually([&] { return !read_file(ready).empty() && pids_of(hermes).size() == 1; }));

  os().kill_image("hermes");
  ASSERT_FALSE(read_file(marker).empty()) << "the shell should have started its subshell on TERM";
  EXPECT_TRUE(pids_of(hermes).empty());
  EXPECT_FALSE(os().is_process_running("hermes"));
}

// An ended child its parent has not collected yet (a zombie) no longer runs.
TEST(PosixProcesses, AZombieDoesNotCountAsRunning) {
  TempHome home;
  fs::path program = copy_program("/bin/true", home / "vornic-zombie");
  char* argv[] = {const_cast<char*>("vornic-zombie"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  const std::string stat_file = "/proc/" + std::to_string(pid) + "/stat";
  ASSERT_TRUE(eventually([&] { return read_file(stat_file).find(") Z") != std::string::npos; }));

  EXPECT_FALSE(os().is_process_running("vornic-zombie"));
  auto table = platform::posix::list_processes();
  EXPECT_TRUE(std::none_of(table.begin(), table.end(), [&](const auto& process) { return process.pid == pid; }));
  ::waitpid(pid, nullptr, 0);
}

// Checks share a recent look at the table, yet a process started after a check, or just after
// a stop, is seen by the next check at once.
TEST(PosixProcesses, ChecksSeeAProcessStartedAfterAnEarlierCheckOrAStop) {
  TempHome home;
  fs::path codex = copy_program("/bin/sleep", home / "codex");
  Reaper reaper{codex};
  EXPECT_FALSE(os().is_process_running("codex.exe"));
  ASSERT_TRUE(platform::posix::start_detached(codex.string(), {"30"}, "").ok());
  ASSERT_TRUE(eventually([&] { return !pids_of(codex).empty(); }));
  EXPECT_TRUE(os().is_process_running("codex.exe"));

  os().kill_image("codex.exe");
  EXPECT_FALSE(os().is_process_running("codex.exe"));
  ASSERT_TRUE(platform::posix::start_detached(codex.string(), {"30"}, "").ok());
  ASSERT_TRUE(eventually([&] { return !pids_of(codex).empty(); }));
  EXPECT_TRUE(os().is_process_running("codex.exe"));
  auto processes = os().discovery_snapshot().processes;
  EXPECT_NE(std::find(processes.begin(), processes.end(), codex.string()), processes.end());
}

// A detection pass looks at the process table once, when it begins, and hands that look to every
// check of the pass: a process started during the pass is not seen by it (no second look at
// /proc), and is seen by the first check after the pass.
TEST(PosixProcesses, ADetectionPassLooksAtTheTableOnce) {
  TempHome home;
  fs::path hermes = copy_program("/bin/sleep", home / "hermes");
  Reaper reaper{hermes};
  {
    platform::DetectionPass pass;
    EXPECT_FALSE(os().is_process_running("hermes.exe"));
    ASSERT_TRUE(platform::posix::start_detached(hermes.string(), {"30"}, "").ok());
    ASSERT_TRUE(eventually([&] { return !pids_of(hermes).empty(); }));
    std::this_thread::sleep_for(300ms);  // older than a kept table may be outside a pass
    EXPECT_FALSE(os().is_process_running("hermes.exe")) << "the pass's one look is used";
    const auto processes = os().discovery_snapshot().processes;
    EXPECT_EQ(std::find(processes.begin(), processes.end(), hermes.string()), processes.end());
  }
  EXPECT_TRUE(os().is_process_running("hermes.exe"));
}

// Names read at an earlier pass are kept for a process that still runs the same executable: a
// program replaced in place by another executable is seen at the next pass, one replaced by
// another script of the same interpreter once the kept name is older than its lifetime.
TEST(PosixProcesses, KeptNamesFollowProgramsReplacedInPlace) {
  TempHome home;
  const fs::path gamma = copy_program("/bin/sleep", home / "gamma");
  make_executable(home / "beta", "#!/bin/sh\nsleep 2.5\nexec \"" + gamma.string() + "\" 30\n");
  make_executable(home / "alpha", "#!/bin/sh\nsleep 0.6\nexec \"" + (home / "beta").string() + "\"\n");
  Reaper reaper{gamma};
  platform::posix::RecentProcessTable table(0ms, 1500ms);  // every get() is a new pass
  auto name_of = [&](pid_t pid) -> std::string {
    for (const auto& entry : *table.get()) {
      if (entry.pid == pid) return entry.comm;
    }
    return "";
  };
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(platform::posix::start_detached((home / "alpha").string(), {}, "").ok());
  pid_t pid = 0;
  ASSERT_TRUE(eventually([&] { return (pid = pid_named(table, "alpha")) != 0; }));
  // alpha -> beta: the same /bin/sh, so the kept name "alpha" may stand for up to 1.5 s
  ASSERT_TRUE(eventually([&] { return name_of(pid) == "beta"; }, 5000ms)) << name_of(pid);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 600ms);
  // beta -> gamma: another executable, seen at once
  ASSERT_TRUE(eventually([&] { return name_of(pid) == "gamma"; }, 3000ms)) << name_of(pid);
  for (const auto& entry : *table.get()) {
    if (entry.pid == pid) {
      EXPECT_EQ(entry.executable, gamma.string());
    }
  }
}

// A process's name and executable are two files of /proc; one that replaces its program (exec)
// between the two reads must not be reported with the old program's executable beside the new
// program's name (a client started a moment ago was found by name without its path). Scripted
// readings of the link and the name, in the order the kernel would give them.
TEST(PosixProcesses, NameAndExecutableAreReadAsOneProgram) {
  struct Case {
    const char* what;
    std::string first_link;
    std::vector<std::string> names;  // what each read of the name gives
    std::vector<std::string> links;  // what each later read of the link gives
    bool found;
    std::string executable, comm;
    int link_reads;
  };
  const Case cases[] = {
      {"the name is the executable's own", "/opt/codex/codex", {"codex"}, {}, true, "/opt/codex/codex", "codex", 0},
      {"a 15-byte name", "/opt/OpenAI Codex.exe", {"OpenAI Codex.ex"}, {}, true, "/opt/OpenAI Codex.exe", "OpenAI Codex.ex", 0},
      {"a script: the interpreter runs it", "/usr/bin/dash", {"alpha"}, {"/usr/bin/dash"}, true, "/usr/bin/dash", "alpha", 1},
      {"exec between the two reads", "/opt/tests/vornic_tests", {"openclaw", "openclaw"}, {"/apps/openclaw"}, true,
       "/apps/openclaw", "openclaw", 1},
      {"exec of a script between the reads", "/opt/tests/vornic_tests", {"hermes", "hermes"},
       {"/usr/bin/python3.11", "/usr/bin/python3.11"}, true, "/usr/bin/python3.11", "hermes", 2},
      {"gone before its name", "/opt/x/x", {""}, {}, false, "/opt/x/x", "", 0},
      {"gone before the second link", "/usr/bin/dash", {"alpha"}, {""}, false, "/usr/bin/dash", "alpha", 1},
      {"never still", "/a/1", {"n", "n", "n", "n"}, {"/a/2", "/a/3", "/a/4", "/a/5"}, true, "/a/5", "n", 4},
  };
  for (const auto& c : cases) {
    std::size_t name_reads = 0, link_reads = 0;
    std::string executable = c.first_link, comm;
    const bool found = platform::posix::read_program(
        [&] { return link_reads < c.links.size() ? c.links[link_reads++] : (++link_reads, std::string("/unexpected")); },
        [&] { return name_reads < c.names.size() ? c.names[name_reads++] : (++name_reads, std::string("unexpected")); },
        executable, comm);
    EXPECT_EQ(found, c.found) << c.what;
    if (found) {
      EXPECT_EQ(executable, c.executable) << c.what;
      EXPECT_EQ(comm, c.comm) << c.what;
    }
    EXPECT_EQ(link_reads, static_cast<std::size_t>(c.link_reads)) << c.what;
  }
}

// A name that is not its executable's (a script, or a process caught inside an exec) is kept
// only once two passes read the same: a process renamed between those passes is seen at once.
TEST(PosixProcesses, ANameUnlikeItsExecutableIsReadAgainBeforeItIsKept) {
  TempHome home;
  const fs::path go = home / "go", renamed = home / "renamed";
  const fs::path sleeper = copy_program("/bin/sleep", home / "sleeper");
  make_executable(home / "alpha", "#!/bin/sh\nwhile [ ! -e \"" + go.string() + "\" ]; do \"" + sleeper.string() +
                                       "\" 0.02; done\nprintf omega > /proc/$$/comm\n: > \"" + renamed.string() +
                                       "\"\n\"" + sleeper.string() + "\" 30\n");
  Reaper reaper{sleeper};
  platform::posix::RecentProcessTable table(0ms, 60s);  // every get() is a new pass
  ASSERT_TRUE(platform::posix::start_detached((home / "alpha").string(), {}, "").ok());
  pid_t pid = 0;
  ASSERT_TRUE(eventually([&] { return (pid = pid_named(table, "alpha")) != 0; }));
  write_text(go, "");
  ASSERT_TRUE(eventually([&] { return fs::exists(renamed); }));
  std::string name;
  for (const auto& entry : *table.get()) {
    if (entry.pid == pid) name = entry.comm;
  }
  ::kill(pid, SIGKILL);
  EXPECT_EQ(name, "omega");
}

TEST(PosixProcesses, MatchesImageNamesTheWayWindowsNamesThem) {
  using platform::posix::ProcessEntry;
  struct Case {
    ProcessEntry entry;
    std::string image;
    bool match;
  };
  const Case cases[] = {
      {{1, 0, 0, "codex", "/opt/codex/codex"}, "codex.exe", true},
      {{1, 0, 0, "codex", "/opt/codex/codex"}, "Codex.EXE", true},
      {{1, 0, 0, "node", "/usr/bin/claude"}, "claude.exe", true},          // executable's name
      {{1, 0, 0, "claude", "/usr/bin/node"}, "claude", true},              // process name
      {{1, 0, 0, "Codex.exe", "/usr/bin/wine64-preloader"}, "codex.exe", true},
      {{1, 0, 0, "OpenAI Codex.ex", "/usr/bin/wine64-preloader"}, "OpenAI Codex.exe", true},  // 15-byte name
      {{1, 0, 0, "codex-helper", "/opt/codex-helper"}, "codex.exe", false},
      {{1, 0, 0, "codex", ""}, "codex2.exe", false},
      {{1, 0, 0, "x", "/opt/x"}, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::posix::matches_image(c.entry, c.image), c.match) << c.entry.comm << " / " << c.image;
  }
  // Only the executable's own name makes its path a client path.
  EXPECT_FALSE(platform::posix::executable_matches({1, 0, 0, "claude", "/usr/bin/node"}, "claude"));
  EXPECT_TRUE(platform::posix::executable_matches({1, 0, 0, "MainThread", "/opt/Claude/claude"}, "Claude.exe"));
  EXPECT_TRUE(platform::posix::wildcard_match("codex*", "Codex-Command-Runner"));
  EXPECT_TRUE(platform::posix::wildcard_match("c?aw*", "claw"));
  EXPECT_FALSE(platform::posix::wildcard_match("claw*", "openclaw"));
  EXPECT_TRUE(platform::posix::matches_pattern_list({1, 0, 0, "chatgpt", ""}, "codex*, ChatGPT*"));
}

TEST(PosixStart, DetachedStartUsesTheWorkingFolderAndANewSession) {
  TempHome home;
  fs::path folder = home / "work dir & more";
  fs::create_directories(folder);
  fs::path out = home / "report.txt";
  fs::path script = home / "client.sh";
  make_executable(script, "#!/bin/sh\necho \"$(pwd)|$$|$(cut -d' ' -f6 /proc/$$/stat)\" > '" + out.string() + ".tmp'\nmv '" +
                              out.string() + ".tmp' '" + out.string() + "'\n");
  ASSERT_TRUE(os().spawn_detached(script.string(), folder.string()).ok());
  ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
  std::string report = read_file(out);
  report.pop_back();
  auto first = report.find('|'), second = report.rfind('|');
  EXPECT_EQ(report.substr(0, first), folder.string());
  EXPECT_NE(std::stol(report.substr(second + 1)), static_cast<long>(::getsid(0)));  // a session of its own

  auto missing = os().spawn_detached((home / "nope").string(), folder.string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_FALSE(os().spawn_detached(script.string(), (home / "no folder").string()).ok());
  EXPECT_FALSE(os().start_file((home / "nope").string(), folder.string()));
}

TEST(PosixStart, RunProgramCapturesOutputWithoutAShell) {
  const std::string hostile = "a b; echo pwned $(id) `id` '\"\n&& ^x";
  auto run = os().run_program("printf", {"%s", hostile});
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->output, hostile);
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_EQ(os().run_program("false", {})->exit_code, 1);
  EXPECT_FALSE(os().run_program("no-such-program-vornic", {}).ok());
}

class PosixHandlerTest : public ::testing::Test {
 protected:
  TempHome home;
  fs::path bin = home / "bin";
  fs::path record = home / "handler-args";

  void SetUp() override {
    home.set_env("HANDLER_RECORD", record.string());
  }
  void install(const std::string& name, const std::string& body) {
    make_executable(bin / name, "#!/bin/sh\n" + body);
  }
  std::vector<std::string> recorded() {
    std::string text = read_file(record);
    std::vector<std::string> args;
    std::size_t start = 0, end;
    while ((end = text.find('\0', start)) != std::string::npos) {
      args.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return args;
  }
};

TEST_F(PosixHandlerTest, AnAddressReachesTheHandlerAsOneArgument) {
  install("xdg-open", "printf '%s\\0' \"$@\" > \"$HANDLER_RECORD\"\n");
  home.set_env("PATH", bin.string() + ":/usr/bin:/bin");
  const std::string url = "https://example.com/?a=1&b=2;c=$(touch " + (home / "pwned").string() +
                          ")&d=`id`&e='x'\"y\"^z\nnext line | more";
  ASSERT_TRUE(os().open_url(url).ok());
  EXPECT_EQ(recorded(), std::vector<std::string>{url});
  EXPECT_FALSE(fs::exists(home / "pwned"));

  EXPECT_FALSE(os().open_url("--help").ok());  // never read as the handler's own option
  ASSERT_TRUE(os().open_folder((home / "Downloads & more").string()).ok());
  EXPECT_EQ(recorded(), std::vector<std::string>{(home / "Downloads & more").string()});
}

TEST_F(PosixHandlerTest, HandlerFailuresAndTheGioFallback) {
  install("xdg-open", "echo 'xdg-open: no method available for opening' >&2\nexit 3\n");
  home.set_env("PATH", bin.string());
  auto failed = os().open_url("https://example.com");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "xdg-open: no method available for opening");

  fs::remove(bin / "xdg-open");
  install("gio", "printf '%s\\0' \"$@\" > \"$HANDLER_RECORD\"\n");
  ASSERT_TRUE(os().open_url("mailto:a@b.c?subject=a&b").ok());
  EXPECT_EQ(recorded(), (std::vector<std::string>{"open", "mailto:a@b.c?subject=a&b"}));

  fs::remove(bin / "gio");
  EXPECT_FALSE(os().open_url("https://example.com").ok());  // no handler at all
}

TEST_F(PosixHandlerTest, AHandlerThatStaysRunningCountsAsStarted) {
  install("xdg-open", "sleep 5\n");
  home.set_env("PATH", bin.string() + ":/usr/bin:/bin");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(platform::posix::open_with_default_handler("https://example.com", 300ms).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2000ms);
}

TEST(PosixDesktop, DesktopEntriesBecomeShortcuts) {
  TempHome home;
  fs::path bin = home / "bin";
  make_executable(bin / "claude", "#!/bin/sh\n");
  make_executable(home / "Apps dir" / "Codex", "#!/bin/sh\n");
  home.set_env("PATH", bin.string() + ":relative/bin:/usr/bin:/bin");
  write_text(home / ".local/share/applications/OpenAI-Codex.desktop",
             "[Desktop Entry]\nType=Application\nName=Codex\nExec=\"" + (home / "Apps dir" / "Codex").string() +
                 "\" %U\n[Desktop Action New]\nExec=/bin/false\n");
  write_text(home / ".local/share/applications/sub/Claude.desktop",
             "[Desktop Entry]\nType=Application\nExec=env FOO=1 claude --flag %F\n");
  write_text(home / ".local/share/applications/Gone.desktop", "[Desktop Entry]\nType=Application\nExec=/nowhere/hermes\n");
  write_text(home / ".local/share/applications/Link.desktop", "[Desktop Entry]\nType=Link\nURL=https://x\nExec=claude\n");
  write_text(home / "Desktop/hermes.desktop", "[Desktop Entry]\nType=Application\nExec=" + (bin / "claude").string() + "\n");

  auto shortcuts = os().discovery_snapshot().shortcuts;
  auto has = [&](const std::string& name, const std::string& target) {
    return std::find(shortcuts.begin(), shortcuts.end(), std::make_pair(name, target)) != shortcuts.end();
  };
  EXPECT_TRUE(has("openai-codex.desktop", (home / "Apps dir" / "Codex").string()));
  EXPECT_TRUE(has("claude.desktop", (bin / "claude").string()));
  EXPECT_TRUE(has("hermes.desktop", (bin / "claude").string()));
  for (const auto& [name, target] : shortcuts) {
    EXPECT_NE(name, "gone.desktop");
    EXPECT_NE(name, "link.desktop");
  }
  EXPECT_TRUE(os().discovery_snapshot().start_apps.empty());
}

TEST(PosixDesktop, ExecLinesSplitByTheDesktopEntryRules) {
  using platform::posix::split_exec;
  using Args = std::vector<std::string>;
  EXPECT_EQ(split_exec("codex %U"), (Args{"codex", "%U"}));
  EXPECT_EQ(split_exec("\"/opt/My App/run\" --x"), (Args{"/opt/My App/run", "--x"}));
  EXPECT_EQ(split_exec("\"a \\\"q\\\" \\$HOME \\`x\\` \\\\\\\\\""), (Args{"a \"q\" $HOME `x` \\"}));
  EXPECT_EQ(split_exec("/opt/with\\sspace"), (Args{"/opt/with", "space"}));  // \s is a plain space
  EXPECT_EQ(split_exec("  "), Args{});
}

TEST(PosixFolders, WindowsFolderVariablesMapToXdgFolders) {
  TempHome home;
  home.set_env("ProgramFiles", std::nullopt);
  EXPECT_EQ(os().env("APPDATA"), (home / ".config").string());
  EXPECT_EQ(os().env("LOCALAPPDATA"), (home / ".local/share").string());
  EXPECT_EQ(os().env("ProgramFiles"), std::nullopt);
  home.set_env("XDG_CONFIG_HOME", "/xdg/config");
  home.set_env("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(os().env("APPDATA"), "/xdg/config");
  EXPECT_EQ(os().env("LOCALAPPDATA"), (home / ".local/share").string());
  home.set_env("APPDATA", "");
  EXPECT_EQ(os().env("APPDATA"), "");  // set, even empty, wins
  EXPECT_EQ(os().profile_dir(), home.path());
}

TEST(PosixFolders, DownloadsComeFromTheUserDirsFile) {
  TempHome home;
  EXPECT_EQ(os().downloads_dir(), home / "Downloads");
  struct Case {
    std::string line;
    fs::path expected;
  };
  const Case cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"", home / "Téléchargements"},
      {"XDG_DOWNLOAD_DIR=\"/srv/downloads\"", "/srv/downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"", home / "Downloads"},
      {"# XDG_DOWNLOAD_DIR=\"/commented\"", home / "Downloads"},
  };
  for (const auto& c : cases) {
    write_text(home / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n" + c.line + "\n");
    EXPECT_EQ(os().downloads_dir(), c.expected) << c.line;
  }
}

TEST(PosixInstallers, InstallersNeverStartOnLinux) {
  TempHome home;
  write_text(home / "Downloads/Vornic-AI-Setup.exe", std::string(3 << 20, 'x'));
  auto verify = os().verify_installer(home / "Downloads/Vornic-AI-Setup.exe");
  auto start = os().start_installer(home / "Downloads/Vornic-AI-Setup.exe");
  auto download = os().download_and_start_installer("https://example.com/x.exe", home / "Downloads/x.exe");
  ASSERT_FALSE(verify.ok());
  ASSERT_FALSE(start.ok());
  ASSERT_FALSE(download.ok());
  EXPECT_FALSE(start.error().empty());
  EXPECT_FALSE(fs::exists(home / "Downloads/x.exe"));
}

TEST(PosixPicker, FailsCleanlyWithoutADisplay) {
  TempHome home;
  home.set_env("DISPLAY", std::nullopt);
  home.set_env("WAYLAND_DISPLAY", std::nullopt);
  auto picked = os().pick_executable("Codex");
  EXPECT_FALSE(picked.ok());
}

}  // namespace

#endif  // _WIN32
