// Edits in place: the result reads as exactly the tree the whole-document rewrite gives, and
// every byte the change does not concern stays as the person wrote it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "clients/injector.h"
#include "formats/json_edit.h"
#include "formats/toml_document.h"
#include "formats/toml_edit.h"
#include "formats/yaml_edit.h"

namespace {

using nlohmann::json;
namespace toml_document = clients::toml_document;
namespace toml_edit = clients::toml_edit;
namespace json_edit = clients::json_edit;

// Lines of `text`, each with its line break.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Only '\n' ends a piece, so "a\r\nb" gives "a\r\n" and "b", and a lone CR stays inside its
  // line. Empty text gives no lines, and a last line without a break is returned as it is.
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// Every line of `before` that mentions none of `owned` is found in `after`, in the same order
// and byte for byte (the last line may have gained a line break).
void expect_untouched_lines_kept(const std::string& before, const std::string& after,
                                 const std::vector<std::string>& owned) {
  // A comma added after the last member of a JSON object is part of the change.
  auto without_comma = [](std::vector<std::string> lines) {
    for (auto& line : lines) {
      // Skipping the line break first lets one rule serve LF and CRLF: "1,\r\n" becomes "1\r\n".
      // Only a comma standing last on the line is dropped; one followed by a comment stays and
      // counts in the comparison.
      std::size_t end = line.find_last_not_of("\r\n");
      if (end != std::string::npos && line[end] == ',') line.erase(end, 1);
    }
    return lines;
  };
  // Both texts lose their closing commas, so it makes no difference whether the edit added or
  // removed one.
  const auto old_lines = without_comma(lines_of(before));
  const auto new_lines = without_comma(lines_of(after));
  // The search position only moves forward. That is what checks the order, and it makes a line
  // that occurs twice in the old text need two matches in the new one.
  std::size_t at = 0;
  for (const auto& line : old_lines) {
    bool mine = false;
    // The words are matched as substrings anywhere in the line, so "model" also exempts
    // "[model_providers.mine]" and a comment that mentions a model. Exempt lines are not checked
    // here at all, so a broad word in the list weakens the test.
    for (const auto& word : owned) mine = mine || line.find(word) != std::string::npos;
    if (mine) continue;
    std::size_t found = at;
    // An old line without '\n' can only be the last one, and it may match as a prefix, because an
    // edit that appends something has to end that line first. All other lines must be equal in
    // full.
    while (found < new_lines.size() && new_lines[found] != line &&
           !(line.back() != '\n' && new_lines[found].rfind(line, 0) == 0))
      ++found;
    // A fatal assertion leaves only this helper, not the test that called it, so the caller's loop
    // goes on with its next case.
    ASSERT_LT(found, new_lines.size()) << "line lost or changed: [" << line << "]\n--- result:\n" << after;
    at = found + 1;
  }
}

// --- TOML ------------------------------------------------------------------------------------------


std::vector<clients::injector::InjectedModelItem> models() { return {{"m1", "M One"}, {"m2", std::nullopt}}; }

// The expected tree comes from the injector's own function, applied to a copy. The test therefore
// checks how the text is edited, not which keys Codex should get.
toml::table codex_after(const toml::table& before) {
  toml::table after = before;
  clients::injector::set_codex_config_keys(after, "https://gw/v1", "sk-k", "vornic_ai", "Vornic AI", "/h/.codex/cat.json",
                                           models());
  return after;
}

// Substrings of the lines the Codex change may rewrite or remove. "name =" covers the entries of
// dropped providers, and "extra" belongs to the old vornic_ai entry, which is replaced as a whole.
// Lines of other providers that match are covered by the tree comparison alone.
const std::vector<std::string> kCodexOwned = {"model", "forced_login_method", "openai_base_url",
                                              "model_catalog_json", "[model_providers", "name =",
                                              "base_url", "wire_api", "extra"};

struct TomlCase {
  const char* name;
  std::string text;
};

// Each text must be valid TOML, since the test parses it first. The multi-line case hides "[x]"
// and "model = \"no\"" inside strings, where an editor that looks only at line starts would take
// them for a header and a key. The nan case needs a tree comparison that accepts nan against nan.
const TomlCase kAwkwardToml[] = {
    {"empty", ""},
    {"comments only", "# nothing here yet\n\n# really\n"},
    {"comments everywhere",
     "# head\nmodel = \"gpt-x\" # trailing\n\n# before table\n[profiles.fast] # why\nmodel = \"o4\"  # fast\n# end\n"},
    {"inline tables", "model_providers = { openai = { name = \"O\" }, mine = { name = \"M\" } }\nx = { a = 1 }\n"},
    {"arrays of tables", "[[mcp_servers]]\ncommand = \"a\"\n\n[[mcp_servers]]\ncommand = \"b\"\n[mcp_servers.env]\nK = \"v\"\n"},
    {"dotted keys", "a.b.c = 1\nmodel_providers.mine.name = \"M\"\n[t]\nx.y = 2\n"},
    {"CRLF", "# win\r\nmodel = \"m\"\r\n[profiles.p]\r\nmodel = \"o\"\r\n"},
    {"BOM", "\xEF\xBB\xBFmodel = \"m\"\n[x]\ny = 1\n"},
    {"a reserved provider before the person's own, with comments",
     "[model_providers.openai]\nname = \"O\"\n\n# my own provider\n[model_providers.mine] # keep\nname = \"M\"\n"},
    {"no final newline", "approval_policy = \"never\"\n[profiles.p]\nmodel = \"o\""},
    {"tabs", "\tmodel\t=\t\"m\"\t# tabbed\n[\ttbl\t]\n\tk\t=\t1\n"},
    {"multi-line strings and arrays",
     "notes = \"\"\"\nline [not = a table]\nmodel = \"no\"\n\"\"\"\nlist = [\n  1, # one\n  2,\n]\nlit = '''\n[x]\n'''\n"},
    {"quoted keys", "\"it's\" = 1\n'lit key' = 2\n[tbl.\"a\\tb\"]\nx = 1\n"},
    {"implicit parent", "[model_providers.mine]\nname = \"M\"\n[model_providers.openai]\nname = \"O\"\n"},
    {"provider already ours",
     "model_provider = \"vornic_ai\"\n[model_providers.vornic_ai] # ours\nname = \"Old\"\nextra = \"kept? no: replaced\"\n"},
    {"dates and floats", "when = 1979-05-27T07:32:00Z\nratio = 0.5\ninf = inf\nnan = nan\n"},
};

// The editor gets the old text and the wanted tree, and its output is judged twice: reread, it
// must equal the tree, and line by line it must keep what the change does not own. Neither check
// is enough alone, as a full rewrite would pass the first and an edit that did nothing would pass
// the second.
TEST(InPlaceToml, CodexInjectionMatchesTheWholeRewriteAndKeepsOtherLines) {
  for (const auto& c : kAwkwardToml) {
    SCOPED_TRACE(c.name);
    auto before = toml_document::parse_toml(c.text);
    ASSERT_TRUE(before) << before.error();
    const toml::table after = codex_after(*before);
    auto edited = toml_edit::edit_in_place(c.text, after);
    // On failure the message shows what the unchecked variant makes of the same input, which tells
    // an edit with a wrong result from one that gave no text.
    ASSERT_TRUE(edited) << "the in-place edit was not possible:\n"
                        << toml_edit::edit_in_place_unchecked(c.text, after).value_or("(none)");
    auto reread = toml_document::parse_toml(*edited);
    ASSERT_TRUE(reread) << reread.error() << "\n" << *edited;
    EXPECT_TRUE(toml_edit::same_tree(*reread, after)) << *edited;
    expect_untouched_lines_kept(c.text, *edited, kCodexOwned);
    // A second identical change writes the same bytes.
    auto again = toml_edit::edit_in_place(*edited, codex_after(*reread));
    // The wanted tree is computed anew from the reread output, so the Codex change itself must
    // also settle after one round. Equal bytes then rule out blank lines or entries that pile up
    // with every injection.
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *edited);
  }
}

TEST(InPlaceToml, ExactResults) {
  // A change works on the parsed tree only. The editor is never told what was changed and has to
  // find it by comparing the old text with the new tree.
  struct Case {
    const char* name;
    std::string text;
    std::function<void(toml::table&)> change;
    std::string expected;
  };
  // Placement follows from TOML's scoping: a root key written below "[t]" would belong to t, so "b
  // = 2" goes right after "a = 1", above the blank line and the table's comment. A removed section
  // ends at its last key, so the blank lines before and after openai both stay, giving two in a
  // row. In the byte-order-mark case the expected literal is split before "a = 1" because "a" is a
  // hex digit and would be read as part of the \xBF escape.
  const Case cases[] = {
      {"a value replaced keeps its comment", "# mine\nmodel = \"old\" # note\nother = 1\n",
       [](toml::table& t) { t.insert_or_assign("model", "new"); }, "# mine\nmodel = \"new\" # note\nother = 1\n"},
      {"a new root key after the last root key",
       "a = 1\n\n# about the table\n[t]\nx = 1\n", [](toml::table& t) { t.insert_or_assign("b", 2); },
       "a = 1\nb = 2\n\n# about the table\n[t]\nx = 1\n"},
      {"a new root key above the comments of the first table", "# about the table\n[t]\nx = 1\n",
       [](toml::table& t) { t.insert_or_assign("b", 2); }, "b = 2\n# about the table\n[t]\nx = 1\n"},
      {"a new key in its table", "[t]\nx = 1\n# next\n[u]\n", [](toml::table& t) { t["t"].as_table()->insert_or_assign("y", "z"); },
       "[t]\nx = 1\ny = \"z\"\n# next\n[u]\n"},
      {"a removed key goes with its line", "a = 1 # gone\nb = 2\n", [](toml::table& t) { t.erase("a"); }, "b = 2\n"},
      {"a removed table goes with its section; comments belong to what follows them",
       "a = 1\n[gone]\nx = 1\n# c\n[kept]\ny = 2\n", [](toml::table& t) { t.erase("gone"); },
       "a = 1\n# c\n[kept]\ny = 2\n"},
      {"a removed table leaves the next table's comments",
       "a = 1\n\n[model_providers.openai]\nname = \"O\"\n\n# my own\n[model_providers.mine]\nname = \"M\"\n",
       [](toml::table& t) { t["model_providers"].as_table()->erase("openai"); },
       "a = 1\n\n\n# my own\n[model_providers.mine]\nname = \"M\"\n"},
      {"the last element of an array of tables removed with its list",
       "# mine\nmodel = \"x\"\n\n[[skills.config]]\npath = \"/s/SKILL.md\"\nenabled = true\n",
       [](toml::table& t) { t.erase("skills"); }, "# mine\nmodel = \"x\"\n\n"},
      {"an inline table keeps the order of the person's keys",
       "model_providers = { mine = { name = \"M\", base_url = \"http://m\", wire_api = \"chat\" } }\n",
       [](toml::table& t) { t["model_providers"].as_table()->insert_or_assign("zz", toml::table{{"a", 1}}); },
       "model_providers = { mine = { name = \"M\", base_url = \"http://m\", wire_api = \"chat\" }, zz = { a = 1 } }\n"},
      {"a byte-order mark and a header on line 1", "\xEF\xBB\xBF[t]\nx = 1\n",
       [](toml::table& t) { t.insert_or_assign("a", 1); }, "\xEF\xBB\xBF" "a = 1\n[t]\nx = 1\n"},
      {"a new table at the end", "a = 1", [](toml::table& t) { t.insert_or_assign("n", toml::table{{"k", "v"}}); },
       "a = 1\n\n[n]\nk = \"v\"\n"},
      {"CRLF stays CRLF", "a = 1\r\n[t]\r\nx = 1\r\n", [](toml::table& t) { t["t"].as_table()->insert_or_assign("y", 2); },
       "a = 1\r\n[t]\r\nx = 1\r\ny = 2\r\n"},
      {"an element of an array of tables removed", "[[s]]\npath = \"a\"\n[[s]]\npath = \"gone\"\n[[s]]\npath = \"c\"\n",
       [](toml::table& t) { t["s"].as_array()->erase(t["s"].as_array()->begin() + 1); },
       "[[s]]\npath = \"a\"\n[[s]]\npath = \"c\"\n"},
      {"an element of an array of tables added", "[[s]]\npath = \"a\"\n",
       [](toml::table& t) { t["s"].as_array()->push_back(toml::table{{"enabled", true}, {"path", "b"}}); },
       "[[s]]\npath = \"a\"\n\n[[s]]\nenabled = true\npath = \"b\"\n"},
      {"a key that needs quotes", "a = 1\n", [](toml::table& t) { t.insert_or_assign("it's", 1); },
       "a = 1\n\"it's\" = 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = toml_document::parse_toml(c.text);
    ASSERT_TRUE(before) << before.error();
    toml::table after = *before;
    // The changes use as_table() and as_array() without a null check, so a new case must name a
    // table or array that its text really contains.
    c.change(after);
    auto edited = toml_edit::edit_in_place(c.text, after);
    ASSERT_TRUE(edited) << toml_edit::edit_in_place_unchecked(c.text, after).value_or("(none)");
    EXPECT_EQ(*edited, c.expected);
  }
}

TEST(InPlaceToml, ANewFileIsWrittenSorted) {
  toml_document::TomlDocument missing;
  toml::table after;
  // The keys go in as b, a and must come out as a, b: with no old text whose order could be kept,
  // the table's own key order decides. A default-constructed document plays the part of the file
  // that does not exist.
  after.insert_or_assign("b", 1);
  after.insert_or_assign("a", 2);
  EXPECT_EQ(toml_document::document_text(missing, after).value(), "a = 2\nb = 1\n");
}

// --- JSON ------------------------------------------------------------------------------------------

struct JsonCase {
  // The text is a std::string, not a literal, because the deeply nested case is put together from
  // repeated brackets.
  const char* name;
  std::string text;
};

// The line with 300 nested arrays holds none of the exempt words, so it has to come back
// unchanged. The cases without a usable provider object, such as "[1, 2]" or no content but
// comments, make the edit build that object itself.
const JsonCase kAwkwardJson[] = {
    {"plain", "{\n  \"theme\": \"dark\",\n  \"provider\": {\n    \"mine\": {\"npm\": \"x\"}\n  }\n}\n"},
    {"comments everywhere",
     "// head\n{\n  /* a */ \"theme\": \"dark\", // t\n  \"provider\": { // p\n    \"mine\": {} /* m */\n  } // end\n}\n// tail\n"},
    {"trailing commas", "{\n  \"theme\": \"dark\",\n  \"provider\": {\"mine\": {},},\n}"},
    {"CRLF", "{\r\n  \"theme\": \"dark\"\r\n}\r\n"},
    {"BOM", "\xEF\xBB\xBF{\"theme\": \"dark\"}"},
    {"no final newline, one line", "{\"theme\":\"dark\",\"model\":\"old\"}"},
    {"tabs", "{\n\t\"theme\": \"dark\",\n\t\"provider\": {\n\t\t\"openai\": {\"old\": true}\n\t}\n}\n"},
    {"empty object", "{}"},
    {"empty object with a comment", "{ /* nothing yet */ }"},
    {"provider not an object", "{\"provider\": [1, 2], \"x\": 1}"},
    {"comments only", "// my settings will go here\n/* later */\n"},
    {"nested deeper than 128 levels",
     "{\n  \"deep\": " + std::string(300, '[') + std::string(300, ']') + ",\n  \"theme\": \"dark\"\n}\n"},
};

// The tree is taken by value, so the caller's copy stays as parsed.
json opencode_after(json config) {
  config["model"] = "vornic_ai/m1";
  if (!config.contains("$schema")) config["$schema"] = "https://opencode.ai/config.json";
  // Indexing creates a null member when the key is missing, so the next check turns both a missing
  // provider and one of the wrong type, such as [1, 2], into an empty object.
  json& providers = config["provider"];
  if (!providers.is_object()) providers = json::object();
  // Both entries are assigned whole, not merged: an openai entry of {"old": true} loses "old". The
  // nested braces matter, since nlohmann::json makes an object only of a list whose items are all
  // pairs starting with a string.
  providers["vornic_ai"] = {{"name", "Vornic"}, {"options", {{"baseURL", "https://gw"}, {"apiKey", "k"}}}};
  providers["openai"] = {{"options", {{"baseURL", "https://gw"}}}};
  return config;
}

TEST(InPlaceJson, InjectionMatchesTheWholeRewriteAndKeepsOtherLines) {
  for (const auto& c : kAwkwardJson) {
    SCOPED_TRACE(c.name);
    auto before = json_edit::parse_jsonc(c.text);
    ASSERT_TRUE(before) << before.error();
    const json after = opencode_after(*before);
    // The unchecked edit is called on purpose here, with its result reread and compared by the
    // test below.
    auto edited = json_edit::edit_in_place_unchecked(c.text, after);
    ASSERT_TRUE(edited);
    auto reread = json_edit::parse_jsonc(*edited);
    ASSERT_TRUE(reread) << reread.error() << "\n" << *edited;
    // nlohmann::json sorts object keys, so this comparison cannot notice members that changed
    // places. The line check that follows is what covers their order.
    EXPECT_EQ(*reread, after) << *edited;
    // The braces exempt every line that opens or closes an object. For one-line texts such as
    // {"theme": "dark"} that is the whole file, and only the tree comparison counts.
    expect_untouched_lines_kept(c.text, *edited, {"provider", "openai", "model", "{", "}"});
    EXPECT_EQ(json_edit::edit_or_rewrite(*edited, after), *edited) << "a second change writes the same bytes";
  }
}

TEST(InPlaceJson, ExactResults) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(json&)> change;
    std::string expected;
  };
  // A new comma goes directly behind the value: "1 // one" becomes "1, // one", because after the
  // comment it would be part of it. Removing the last member also takes the comma before it.
  // Nested values follow the file's own step, so with four spaces "c" lands at eight.
  const Case cases[] = {
      {"a value replaced keeps the comment after it", "{\n  \"a\": 1, // one\n  \"b\": 2\n}\n",
       [](json& j) { j["a"] = 5; }, "{\n  \"a\": 5, // one\n  \"b\": 2\n}\n"},
      {"a new key after the last, in its indentation", "{\n    \"a\": 1 // one\n}\n",
       [](json& j) { j["b"] = {{"c", 2}}; }, "{\n    \"a\": 1, // one\n    \"b\": {\n        \"c\": 2\n    }\n}\n"},
      {"a block comment over several lines after the last member stays whole", "{\n  \"a\": 1 /* one\n  two */\n}\n",
       [](json& j) { j["b"] = 2; }, "{\n  \"a\": 1, /* one\n  two */\n  \"b\": 2\n}\n"},
      {"trailing-comma style kept", "{\n  \"a\": 1,\n}\n", [](json& j) { j["b"] = 2; }, "{\n  \"a\": 1,\n  \"b\": 2,\n}\n"},
      {"one line stays one line", "{\"a\":1}", [](json& j) { j["b"] = "x"; }, "{\"a\":1, \"b\": \"x\"}"},
      {"a removed key goes with its line", "{\n  \"a\": 1,\n  \"gone\": 2\n}\n", [](json& j) { j.erase("gone"); },
       "{\n  \"a\": 1\n}\n"},
      {"CRLF stays CRLF", "{\r\n  \"a\": 1\r\n}\r\n", [](json& j) { j["b"] = 2; }, "{\r\n  \"a\": 1,\r\n  \"b\": 2\r\n}\r\n"},
      {"tabs stay tabs", "{\n\t\"e\": {\n\t\t\"x\": 1\n\t}\n}", [](json& j) { j["e"]["y"] = 2; },
       "{\n\t\"e\": {\n\t\t\"x\": 1,\n\t\t\"y\": 2\n\t}\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json after = json_edit::parse_jsonc(c.text).value();
    c.change(after);
    // The tree holds no comments, so an expected text that keeps "// one" can only come from
    // editing the old text, not from writing the tree out again.
    EXPECT_EQ(json_edit::edit_or_rewrite(c.text, after), c.expected);
  }
}

// --- YAML ------------------------------------------------------------------------------------------

TEST(InPlaceYaml, OnlyTheTemplateKeysChange) {
  // The values are finished YAML, quotes included, and are written as given. The order counts too:
  // keys missing from the file are appended in this order, base_url before model.
  const std::vector<std::pair<std::string, std::string>> values = {{"base_url", "\"https://gw\""}, {"model", "\"m1\""}};
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Replacing a mapping removes its indented lines but leaves the blank line and comment after it.
  // The lone-CR text is given with its length of 15 bytes because it contains a NUL, at which a
  // plain literal would end. A last line without a break gets one before a key is appended.
  const Case cases[] = {
      {"empty", "", "base_url: \"https://gw\"\nmodel: \"m1\"\n"},
      {"scalars replaced, comments kept", "# mine\nbase_url: http://old # old one\nterminal:\n  backend: local\n",
       "# mine\nbase_url: \"https://gw\" # old one\nterminal:\n  backend: local\nmodel: \"m1\"\n"},
      {"a mapping value replaced by the template's scalar",
       "model:\n  default: gpt\n  provider: x\n\n# tools\ntoolsets:\n- web\n",
       "model: \"m1\"\n\n# tools\ntoolsets:\n- web\nbase_url: \"https://gw\"\n"},
      {"CRLF and no final newline", "a: 1\r\nmodel: old", "a: 1\r\nmodel: \"m1\"\r\nbase_url: \"https://gw\"\r\n"},
      {"a document start line", "---\nmodel: x\n", "---\nmodel: \"m1\"\nbase_url: \"https://gw\"\n"},
      // A lone CR is a line break: the value ends before it, and nothing new starts on its line.
      {"a lone CR after the last value", std::string("\n\r\n\nmodel: r\0\x14\r", 15),
       "\n\r\n\nmodel: \"m1\"\rbase_url: \"https://gw\"\r\n"},
      {"lone CRs only", "a: 1\rmodel: x\r", "a: 1\rmodel: \"m1\"\rbase_url: \"https://gw\"\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto edited = clients::yaml_edit::set_top_level_scalars(c.text, values);
    ASSERT_TRUE(edited) << edited.error();
    EXPECT_EQ(*edited, c.expected);
    auto again = clients::yaml_edit::set_top_level_scalars(*edited, values);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *edited);
  }
  // Each text fails for a different reason: a sequence at the root, a flow mapping, two documents,
  // a duplicate key, an indented first key and a tab as indentation. The answer must be an error,
  // not an edited text.
  for (const char* refused : {"- a\n- b\n", "{a: 1}\n", "a: 1\n---\nb: 2\n", "a: 1\na: 2\n", "  a: 1\n", "a: 1\n\tb: 2\n"}) {
    EXPECT_FALSE(clients::yaml_edit::set_top_level_scalars(refused, values)) << refused;
  }
}

TEST(InPlaceYaml, AnchorsStayValidAndAwkwardFilesGetTheRightAnswer) {
  const std::vector<std::pair<std::string, std::string>> values = {{"base_url", "\"https://gw\""}, {"model", "\"m1\""}};
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // "" = refused
    // Only refused cases need a reason. HasSubstr("") matches any text, so a refused case that
    // leaves it out would accept every error.
    const char* reason = "";
  };
  // The &gw anchor must stay in front of the new scalar, or "*gw" would point to nothing. A
  // replaced mapping is refused if an alias uses it or an anchor inside it, since the alias would
  // lose its target or merge a scalar through "<<". With no alias, the mapping goes and &m stays
  // before the new value. \xC3 announces a two-byte character, which \x28 cannot complete.
  const Case cases[] = {
      {"an anchor on a value we set stays with the new value",
       "base_url: &gw \"http://old\"\nmirror: *gw\nmodel: x\n", "base_url: &gw \"https://gw\"\nmirror: *gw\nmodel: \"m1\"\n"},
      {"an anchor inside a mapping we replace, used elsewhere: refused",
       "model:\n  default: &d gpt\nfallback: *d\n", "", "&d"},
      {"an anchored mapping we replace, used elsewhere: refused", "model: &m\n  a: 1\nother:\n  <<: *m\n", "",
       "&m"},
      {"an anchor nobody uses goes with its mapping", "model: &m\n  a: 1\nbase_url: x\n",
       "model: &m \"m1\"\nbase_url: \"https://gw\"\n"},
      {"an alias-like word in a block scalar is text", "notes: |\n  *bold* text\nmodel: x\n",
       "notes: |\n  *bold* text\nmodel: \"m1\"\nbase_url: \"https://gw\"\n"},
      {"an escaped quote in a key", "\"say \\\"hi\\\"\": 1\nmodel: x\n",
       "\"say \\\"hi\\\"\": 1\nmodel: \"m1\"\nbase_url: \"https://gw\"\n"},
      {"invalid UTF-8 is refused", "model: \"\xC3\x28\"\n", "", "UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto edited = clients::yaml_edit::set_top_level_scalars(c.text, values);
    if (c.expected.empty()) {
      // The streamed part is evaluated only when the assertion fails, which is exactly when there
      // is a text to dereference.
      ASSERT_FALSE(edited) << *edited;
      EXPECT_THAT(edited.error(), testing::HasSubstr(c.reason));
    } else {
      ASSERT_TRUE(edited) << edited.error();
      EXPECT_EQ(*edited, c.expected);
    }
  }
}

}  // namespace
