/*
 * Picks the mode from the first argument: exactly `invoke` goes to run_invoke, anything else,
 * including no argument, goes to run_desktop, whose result becomes the exit code.
 */
#include <cstring>
#include <iostream>

#include "app/cli.h"
#include "app/desktop.h"
#include "app/window_handlers.h"

#ifndef VORNIC_HAVE_DESKTOP_SHELL
// Builds without a window toolkit keep the command-line mode.
int app::run_desktop(int, char**) {
  std::cerr << app::kStartFailureText << ": 此版本未包含桌面窗口 (构建时缺少窗口工具包)\n";
  return 101;
}
#endif

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "invoke") == 0) return app::run_invoke(argc, argv);
  return app::run_desktop(argc, argv);
}
