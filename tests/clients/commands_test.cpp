/*
 * Builds a small command table and sends calls through dispatch to check what comes back: the
 * value on success, or a status and text when arguments are wrong, the operation fails or throws,
 * or the name is unknown. The operations read their arguments through Args, so a decoding error
 * has to stop them midway. A counter owned by the test shows whether the operation got past that
 * point.
 */
#include "clients/commands.h"

#include <gtest/gtest.h>

namespace clients::commands {
namespace {

using Status = Answer::Status;

// The lambda keeps the pointer, so the counter must outlive the returned table.
CommandTable echo_table(int* calls) {
  CommandTable table;
  table.add("echo", Kind::sync, [calls](const Args& args) -> vornic::Result<Json> {
    std::string id = args.text("clientId");
    auto note = args.text_or_null("note");
    // Counted only after both arguments have been read; a missing clientId or a note of the wrong
    // type therefore leaves the count at 0.
    ++*calls;
    Json out = Json::object();
    out["clientId"] = id;
    out["note"] = note ? Json(*note) : Json(nullptr);
    return out;
  });
  table.add("fails", Kind::sync, [](const Args&) -> vornic::Result<Json> {
    return vornic::fail("出错了: 原因");
  });
  table.add("throws", Kind::sync, [](const Args&) -> vornic::Result<Json> {
    throw std::runtime_error("boom");
  });
  return table;
}

struct DecodeCase {
  const char* name;
  const char* args;
  Status status;
  const char* expected;  // JSON value or a fragment of the text
};

TEST(CommandTable, DecodesArgumentsBeforeTheOperationRuns) {
  const DecodeCase cases[] = {
      {"required text present", R"({"clientId":"codex"})", Status::ok, R"({"clientId":"codex","note":null})"},
      {"unknown keys ignored", R"({"clientId":"codex","extra":[1,2]})", Status::ok, R"({"clientId":"codex","note":null})"},
      {"text or null: null", R"({"clientId":"c","note":null})", Status::ok, R"({"clientId":"c","note":null})"},
      {"text or null: string", R"({"clientId":"c","note":"n"})", Status::ok, R"({"clientId":"c","note":"n"})"},
      {"required missing", R"({})", Status::bad_arguments, "clientId"},
      {"required null", R"({"clientId":null})", Status::bad_arguments, "clientId"},
      {"required wrong type", R"({"clientId":5})", Status::bad_arguments, "clientId"},
      {"optional wrong type", R"({"clientId":"c","note":true})", Status::bad_arguments, "note"},
      {"arguments not an object", R"([1])", Status::bad_arguments, "clientId"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    auto table = echo_table(&calls);
    Answer answer = table.dispatch("echo", Json::parse(c.args));
    ASSERT_EQ(answer.status, c.status) << answer.text;
    if (c.status == Status::ok) {
      // Compares parsed JSON, so spacing and key order in the expected text do not matter.
      EXPECT_EQ(answer.value, Json::parse(c.expected));
      EXPECT_EQ(calls, 1);
    } else {
      EXPECT_NE(answer.text.find(c.expected), std::string::npos) << answer.text;
      EXPECT_NE(answer.text.find("echo"), std::string::npos) << "names the command: " << answer.text;
      EXPECT_EQ(calls, 0) << "operation must not run";
    }
  }
}

TEST(CommandTable, NamesMatchExactlyAndFailuresCarryOneText) {
  int calls = 0;
  auto table = echo_table(&calls);
  // Lookup neither folds case nor trims: "Echo" and "echo " both miss the registered "echo".
  EXPECT_EQ(table.dispatch("Echo", Json::object()).status, Status::unknown_command);
  EXPECT_EQ(table.dispatch("echo ", Json::object()).status, Status::unknown_command);

  Answer failed = table.dispatch("fails", Json::object());
  EXPECT_EQ(failed.status, Status::failed);
  EXPECT_EQ(failed.text, "出错了: 原因");

  Answer thrown = table.dispatch("throws", Json::object());
  EXPECT_EQ(thrown.status, Status::failed);
  // The exception's message must survive into the answer, but other text may surround it.
  EXPECT_NE(thrown.text.find("boom"), std::string::npos);
}

}  // namespace
}  // namespace clients::commands
