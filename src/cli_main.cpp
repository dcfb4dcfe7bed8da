// `vornic-ai` on Linux: the command line without the window's libraries.
//
// `vornic-ai invoke <command> '<json>'` runs in this small program, which links only the native
// core (no GTK, no WebKit), so a command costs a few milliseconds. Anything else starts the
// desktop app by replacing this process with the window program (same process id, same
// arguments, so the window still calls itself vornic-ai): `vornic-ai-desktop` beside this file (a build tree) or in ../lib/vornic-ai
// (an installed package).
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/window_handlers.h"
#include "build_settings.h"

namespace {

constexpr const char* kDesktopProgram = "vornic-ai-desktop";

std::string own_folder() {
  char path[PATH_MAX];
  const ssize_t size = readlink("/proc/self/exe", path, sizeof path - 1);
  if (size <= 0) return {};
  std::string text(path, static_cast<size_t>(size));
  const auto slash = text.rfind('/');
  return slash == std::string::npos ? std::string() : text.substr(0, slash);
}

void print_help() {
  std::cout << "用法:\n"
               "  vornic-ai [--automation]                  打开 Vornic AI 主窗口 (托盘常驻)\n"
               "  vornic-ai invoke <命令> '<JSON 对象>'      运行一个本机命令并打印其 JSON 结果\n"
               "  vornic-ai --help | --version\n"
               "\n"
               "退出码: 0 成功; 1 命令失败 (错误文本在标准错误); 2 未知命令或参数错误;\n"
               "101 窗口无法启动。详见 man vornic-ai。\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "invoke") == 0) return app::run_invoke(argc, argv);
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    print_help();
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << vornic::build::kProductName << " " << vornic::build::kVersion << "\n";
    return 0;
  }
  const std::string folder = own_folder();
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  for (const std::string& candidate :
       {folder + "/" + kDesktopProgram, folder + "/../lib/vornic-ai/" + kDesktopProgram}) {
    execv(candidate.c_str(), args.data());
    if (errno != ENOENT) {
      std::cerr << app::kStartFailureText << ": " << candidate << ": " << std::strerror(errno) << "\n";
      return 101;
    }
  }
  std::cerr << app::kStartFailureText << ": 未找到桌面窗口程序 " << kDesktopProgram << "\n";
  return 101;
}
