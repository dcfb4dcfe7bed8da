/*
 * Takes a command name and optional JSON from argv, dispatches them through the command table, and
 * turns the answer's status into an output stream and an exit code.
 */
#include "app/cli.h"

#include <iostream>
#include <string>

#include "app/console.h"
#include "app/window_handlers.h"
#include "clients/commands.h"

namespace app {

int run_invoke(int argc, char** argv) {
  using clients::commands::Answer;
  using clients::commands::Json;
  // Must come before the first output, or the usage text could be lost on Windows.
  connect_console();
  if (argc < 3) {
    std::cerr << "用法: vornic-ai invoke <命令> '<JSON 对象>'\n";
    return 2;
  }
  const std::string name = argv[2];
  Json args = Json::object();
  if (argc >= 4) {
    // With exceptions off, bad JSON yields a discarded value, tested next; null is accepted.
    args = Json::parse(argv[3], nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded() || !(args.is_object() || args.is_null())) {
      std::cerr << "参数必须是一个 JSON 对象\n";
      return 2;
    }
  }
  // No window in this mode: the window commands answer a failure text; exit_app exits 0.
  const auto table = build_app_command_table(nullptr);
  const Answer answer = table.dispatch(name, args);
  switch (answer.status) {
    case Answer::Status::ok:
      // Invalid UTF-8 is replaced, because dump would otherwise throw.
      std::cout << answer.value.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
      return 0;
    case Answer::Status::failed:
      std::cerr << answer.text << "\n";
      return 1;
    case Answer::Status::unknown_command:
    case Answer::Status::bad_arguments:
      std::cerr << answer.text << "\n";
      return 2;
  }
  return 1;
}

}  // namespace app
