#include <gtest/gtest.h>

#include "formats/toml_document.h"

namespace clients::toml_document {
namespace {

TEST(TomlDocument, WritesKeysAscendingPlainValuesFirstIntegersAsIntegers) {
  toml::table table = parse_toml_or_empty(
      "# note\nzeta = 1\nhex = 0xFF\n[b.c]\nx = 1.5\n[a]\ns = \"it's\"\n[[list]]\nn = 2\n");
  table.insert_or_assign("alpha", "x\"y\n");
  EXPECT_EQ(dump_toml(table).value(),
            "alpha = \"x\\\"y\\n\"\n"
            "hex = 0xFF\n"
            "zeta = 1\n"
            "\n"
            "[a]\n"
            "s = \"it's\"\n"
            "\n"
            "[b.c]\n"
            "x = 1.5\n"
            "\n"
            "[[list]]\n"
            "n = 2\n");
}

TEST(TomlDocument, UnusableTextReadsAsEmpty) {
  const std::string deep = "a = " + std::string(100000, '[') + std::string(100000, ']') + "\n";
  const std::string cases[] = {
      "",
      "not toml at all",
      std::string("\x00\x01\x02\xFF", 4),
      "a = \"\xC3\x28\"\n",  // invalid UTF-8
      deep,
      "a = 1\na = 2\n",  // duplicate key
      "model\xEF\xBB\x93 = 1\n",  // a character the parser's white-space test trips over
      "a = 1\xEF\xB8\x8F\n",
      "a = \"\"\"\\\xEF\xB8\x8F\"\"\"\n",  // an invalid escape of such a character
      "caf\xC3\xA9 = 1\n",  // U+00E9 outside a string
      "u\xD1\x82",          // U+0442
      "a = 1 \xE3\x80\x81\n",  // U+3001
      // a quote where no string may start, then such a character: the parser would not see a string
      "# user sex = 1xFF\nwhen = 1979-05-'27K\xD1\x82",
      "# user sex = 1xFF\nhen = 1979--7['K052\xD1\x82",  // a bracket after a garbled value, then a quote
      "99Tf = 9='''x\xD1\x82\"",  // a second "=" on the line, then a quote
      "u=[3.'\xD1\x82""3",  // a dot inside a value, then a quote
      "a = 1\"\xD1\x82\"\n",
      "a = 'x' '\xD1\x82'\n",
      "k\"\xD1\x82\" = 1\n",
  };
  for (const auto& text : cases) EXPECT_TRUE(parse_toml_or_empty(text).empty()) << text.substr(0, 40);
}

TEST(TomlDocument, CharactersThatTripTheParserStillReadInsideStrings) {
  const std::string heart = "\xE2\x9D\xA4\xEF\xB8\x8F";  // U+2764 U+FE0F
  toml::table table = parse_toml_or_empty(
      "a = \"" + heart + "\"\n"
      "b = '" + heart + "'\n"
      "c = \"\"\"x\\\n   \xEF\xB8\x8Fy\"\"\"\n"
      "d = '''\xEF\xB9\xB0'''\n"
      "e = \"\"\"\\\n  caf\xC3\xA9 \xE3\x80\x81\"\"\"\n"
      "# comment \xEF\xBB\x90\n"
      "\"key\xEF\xB8\x8F\" = \"\"\"q\"\"\"\"\n");
  EXPECT_EQ(table["a"].value_or(std::string()), heart);
  EXPECT_EQ(table["b"].value_or(std::string()), heart);
  EXPECT_EQ(table["c"].value_or(std::string()), "x\xEF\xB8\x8Fy");
  EXPECT_EQ(table["d"].value_or(std::string()), "\xEF\xB9\xB0");
  EXPECT_EQ(table["e"].value_or(std::string()), "caf\xC3\xA9 \xE3\x80\x81");
  EXPECT_EQ(table["key\xEF\xB8\x8F"].value_or(std::string()), "q\"");
}

TEST(TomlDocument, QuotesWhereKeysAndValuesStartStillReadBesideSuchCharacters) {
  const std::string te = "\xD1\x82";  // U+0442
  toml::table table = parse_toml_or_empty(
      "[ \"t" + te + "\" . 'u' ]\r\n"
      "a . \"b" + te + "\" = [ 'x', # note " + te + "\n  \"y\" ]\n"
      "c = { d = '" + te + "', e = \"\" }\n"
      "\t'f' = \"\"\"" + te + "\"\"\"\n"
      "[[\"g\"]]\n"
      "h = '''" + te + "'''\n"
      "i = 3 # " + te + "\n"  // a comment ends its line: the next key's "=" is its first
      "j = \"k\"\n");
  const auto* inner = table["t" + te]["u"].as_table();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ((*inner)["a"]["b" + te][1].value_or(std::string()), "y");
  EXPECT_EQ((*inner)["c"]["d"].value_or(std::string()), te);
  EXPECT_EQ((*inner)["f"].value_or(std::string()), te);
  EXPECT_EQ(table["g"][0]["h"].value_or(std::string()), te);
  EXPECT_EQ(table["g"][0]["j"].value_or(std::string()), "k");
}

}  // namespace
}  // namespace clients::toml_document
