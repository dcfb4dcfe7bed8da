// The page's request texts ({"id", "command", "args"}) through the shared router: any bytes give
// exactly one answer, the answer is JSON with "ok", it names the call whenever the text names
// one before it breaks, and a request that reads is read the same after a round trip.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/transport.h"

namespace {

using clients::commands::Args;
using clients::commands::CommandTable;
using clients::commands::Json;
using clients::commands::Kind;

// Commands with the argument decoders of the real table, and operations that touch nothing.
const CommandTable& table() {
  static const CommandTable commands = [] {
    CommandTable t;
    t.add("open_external_url", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
      return Json(args.clean_text("url"));
    });
    t.add("launch_client_app", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
      const std::string id = args.text("clientId");
      const auto path = args.clean_text_or_null("customPath");
      return Json(id + (path ? *path : std::string()));
    });
    t.add("detect_installed_clients", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
      const Json* paths = args.object_or_null("customPaths");
      return paths != nullptr ? Json(paths->size()) : Json(nullptr);
    });
    t.add("inject_client_configuration", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
      args.text("clientId");
      args.text_or_null("brandName");
      const Json* models = args.array_or_null("models");
      if (models != nullptr && models->size() > 3) return vornic::fail("too many");
      return Json::array();
    });
    t.add("save_codex_quick_config", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
      return Json(args.object("config").contains("context_window_1m"));
    });
    t.add("download_and_run_installer", Kind::async, [](const Args& args) -> vornic::Result<Json> {
      return Json(args.clean_text("fileName"));
    });
    return t;
  }();
  return commands;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> answers;
  std::vector<std::function<void()>> later;
  app::route_request(
      table(), app::kAppOrigin, app::Sender{app::kAppStartUri, true}, text,
      [&](const std::string& answer) { answers.push_back(answer); },
      [&](std::function<void()> task) { later.push_back(std::move(task)); },
      [&](std::function<void()> task) { later.push_back(std::move(task)); });
  for (size_t i = 0; i < later.size(); ++i) later[i]();  // the worker, then its post to the UI thread
  if (answers.size() != 1) std::abort();

  const Json answer = Json::parse(answers[0], nullptr, /*allow_exceptions=*/false);
  if (answer.is_discarded() || !answer.is_object() || !answer.contains("ok") || !answer["ok"].is_boolean()) {
    std::abort();
  }
  const auto id = app::request_id_of(text);
  if (id && (!answer.contains("id") || answer["id"] != *id)) std::abort();

  const auto request = app::parse_request(text);
  if (request.ok()) {
    if (request->id != id) std::abort();
    Json again = Json::object();
    if (request->id) again["id"] = *request->id;
    again["command"] = request->command;
    again["args"] = request->args;
    const auto reread = app::parse_request(again.dump(-1, ' ', false, Json::error_handler_t::strict));
    if (!reread.ok() || reread->command != request->command || reread->args != request->args ||
        reread->id != request->id) {
      std::abort();
    }
  }
  return 0;
}
