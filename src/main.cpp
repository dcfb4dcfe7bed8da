#include <cstring>
#include <iostream>

#include "app/cli.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "invoke") == 0) return app::run_invoke(argc, argv);
  std::cerr << "运行 Vornic AI Desktop 失败: 桌面窗口尚未构建\n";
  return 101;
}
