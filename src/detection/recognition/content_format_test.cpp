/*
 * Checks the content tests in two ways: tables of named texts run through
 * detect_content_with_language, and direct calls to single looks_like tests. The tables mostly
 * guard the order of the tests, since many of the texts would satisfy a later one as well. The
 * direct calls show what a test accepts by itself, even where detection would have settled on
 * another format first.
 */
#include "detection/recognition/content_format.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::detection {
namespace {

using F = SourceFormat;

// A case without a language stands for a text whose language was not guessed, which is not the
// same as a guess of "xml" or "sql". The name is printed when the case fails.
struct Case {
  std::string_view name;
  std::string text;
  SourceFormat expected;
  std::optional<std::string_view> language = std::nullopt;
};

// Uses EXPECT, so one wrong case does not hide the ones after it.
void expect_formats(const std::vector<Case>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(detect_content_with_language(c.text, c.language), c.expected) << c.name;
}

// The white space includes U+2003, an em space of three bytes, and the last text has two
// byte-order marks in a row: both must be trimmed down to nothing.
TEST(FormatByContent, EmptyTextsAreText) {
  expect_formats({
      {"empty", "", F::Text},
      {"white space", " \n\t\r\n \xE2\x80\x83", F::Text},
      {"byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF", F::Text},
  });
}

// An API name counts when its value is a number or a string starting with a digit, and of repeated
// names the last decides. The list case does not open with "{", so its markers are not read. The
// last two texts are not one JSON object, so they run through the remaining tests and end as text.
TEST(FormatByContent, JsonObjectsByTheirMarkers) {
  expect_formats({
      {"openapi version string", R"({"openapi": "3.1.0"})", F::Api},
      {"swagger version number", R"({"swagger": 2.0})", F::Api},
      {"asyncapi version", R"({"asyncapi": "2.6.0", "info": {}})", F::Api},
      {"openapi word", R"({"openapi": "v3"})", F::Json},
      {"openapi true", R"({"openapi": true})", F::Json},
      {"openapi empty", R"({"openapi": ""})", F::Json},
      {"schema null", R"({"$schema": null})", F::Api},
      {"status and body", R"({"status": 200, "body": "x"})", F::Http},
      {"statusCode and headers", R"({"statusCode": "404", "headers": {}})", F::Http},
      {"status alone", R"({"status": "ok"})", F::Json},
      {"repeated openapi", R"({"openapi": "3.0.0", "openapi": "3.1.0"})", F::Api},
      {"repeated status", R"({"status": 1, "status": 2, "body": 3})", F::Http},
      {"nested markers only", R"({"a": {"openapi": "3.0.0"}})", F::Json},
      {"last openapi is no version", R"({"openapi": "3.0.0", "openapi": "v3"})", F::Json},
      {"escaped name and version", R"({"open\u0061pi": "\u0033.1"})", F::Api},
      {"markers of a list item", R"([{"openapi": "3.0.0"}])", F::Json},
      {"byte-order mark first", "\xEF\xBB\xBF  {\"openapi\": \"3\"}  \n", F::Api},
      {"two objects", "{\"a\": 1}\n{\"b\": 2}\n", F::Text},
      {"object and more", "{\"a\": 1} trailing", F::Text},
  });
}

// The trailing comma makes the array invalid JSON. It then reads as an INI section without keys
// and as a table of a single record, both too little.
TEST(FormatByContent, OtherJsonValues) {
  expect_formats({
      {"number", "42", F::Json},
      {"true", "true", F::Json},
      {"array", "[1, {\"a\": null}]", F::Json},
      {"string", "\"text\"", F::Json},
      {"trailing comma", "[1, 2,]", F::Text},
  });
}

// "HTTP/1" fails because the prefix for that version includes the dot, and request methods are
// case-sensitive.
TEST(FormatByContent, HttpMessages) {
  expect_formats({
      {"response", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nhi", F::Http},
      {"http2 response", "HTTP/2 204\n", F::Http},
      {"request", "GET /index.html HTTP/1.1\nHost: example.com\n", F::Http},
      {"lower-case method", "get /index.html HTTP/1.1\n", F::Text},
      {"too short version", "HTTP/1", F::Text},
  });
}

// The language cases come in pairs: a guess of "python" cancels the CREATE TABLE lines but not
// `$schema`, and "typescript" does not cancel `openapi:`. `openapi: three` has no version and
// drops to YAML. An INSERT or WITH line turns the tables into a script, and semicolons do the same
// to GraphQL.
TEST(FormatByContent, SchemaMarkers) {
  const std::string tables = "CREATE TABLE users (id int);\nCREATE TABLE posts (id int);\n";
  expect_formats({
      {"yaml openapi quoted", "openapi: \"3.0.3\"\ninfo:\n  title: x\n", F::Api},
      {"yaml openapi quoted, yaml language", "openapi: '3.0.3'\ninfo:\n  title: x\n", F::Api, "yaml"},
      {"yaml openapi, a programming language guessed", "openapi: 3.1.0\ninfo:\n  title: x\n", F::Api, "typescript"},
      {"$schema, a programming language guessed", "$schema: x\ntype: object\n", F::Api, "python"},
      {"yaml openapi word", "openapi: three\n", F::Yaml},
      {"asyncapi", "asyncapi: 2.6.0\n", F::Api},
      {"indented $schema", "root:\n  $schema: http://json-schema.org/schema\n", F::Api},
      {"sql tables", tables, F::Api},
      {"sql tables, sql language", tables, F::Api, "sql"},
      {"sql tables, other language", tables, F::Text, "python"},
      {"sql tables and inserts", tables + "INSERT INTO users VALUES (1);\n", F::Text},
      {"sql with", "WITH x AS (SELECT 1)\nCREATE TABLE t (a int)\n", F::Text},
      {"graphql", "type Query {\n  user(id: ID!): User\n}\n\nenum Role { ADMIN }\n", F::Api},
      {"graphql implements", "type User implements Node {\n  id: ID!\n}\n", F::Api},
      {"graphql union", "union Result = A | B\n", F::Api},
      {"graphql extend", "extend type Query @key(fields: \"id\")\n", F::Api},
      {"graphql lines ending in semicolons", "type Query {\n  a: Int;\n}\n", F::Text},
      {"graphql name starting with a digit", "type 1Query {\n}\n", F::Text},
  });
}

// After an opening "---" the rest is not examined, except for the "+++ " line of a diff. The
// tab-indented text has a good first line and is still refused as a whole.
TEST(FormatByContent, Yaml) {
  expect_formats({
      {"document start", "---\nanything goes here\n", F::Yaml},
      {"unified diff", "--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n", F::Text},
      {"capitalised keys", "Name: Quorvel\nKind: tool\n", F::Yaml},
      {"lists and comments", "# list\n- a\n- b\n-\n", F::Yaml},
      {"quoted key with brackets", "\"a(b)\": 1\n", F::Yaml},
      {"key with parentheses", "call(x): 1\n", F::Text},
      {"tab-indented line", "a: 1\n\tb: 2\n", F::Text},
      {"key ending the line", "parent:\n  child: 1\n", F::Yaml},
      {"url without key", "see http://example.com\n", F::Text},
      {"only comments", "# a\n# b\n", F::Text},
      {"yaml directive", "%YAML 1.2\n---\na: 1\n", F::Yaml},
  });
}

// TOML is tried first, and the bare word `localhost` is what sends the second text on to INI. `a =
// 1` without a section is neither of these, and the space before "=" keeps it from passing as an
// environment file too.
TEST(FormatByContent, TomlAndIni) {
  expect_formats({
      {"numbers only", "[server]\nport = 8080\ntimeout = 30\n", F::Toml},
      {"bare word value", "[server]\nhost = localhost\n", F::Ini},
      {"keys without table line", "a = 1\nb = 2\n", F::Text},
      {"ini with comments and colons", "; comment\n[core]\neditor: vim\nbare\n# done\n", F::Ini},
      {"section with trailing comment", "[a] ; note\nk=v\n", F::Ini},
      {"section without keys", "[a]\n[b]\n", F::Text},
  });
}

TEST(FormatByContent, JsonLinesAreText) {
  expect_formats({
      {"json lines", "{\"a\": 1}\n\n{\"b\": [2]}\n{\"c\": {}}\n", F::Text},
      // INI comes first: a bracketed line reads as a section beside a key line.
      {"json lines with an array line", "{\"a\": 1}\n[2]\n", F::Ini},
  });
  // Called directly, the test accepts the same lines that detection reports as INI above, because
  // there the INI test runs earlier.
  EXPECT_TRUE(looks_like_json_lines("{\"a\": 1}\n[2]"));
  // One line is too few, a string is neither object nor array, and `{oops}` is not JSON.
  EXPECT_FALSE(looks_like_json_lines("{\"a\": 1}"));
  EXPECT_FALSE(looks_like_json_lines("{\"a\": 1}\n\"b\""));
  EXPECT_FALSE(looks_like_json_lines("{\"a\": 1}\n{oops}"));
}

// The two-line tables pass only at the second attempt, with a minimum of 2. A guess of "python"
// returns text before that attempt is reached, whereas "xml" lets it through. In the header case
// the full stop after "Note" is what refuses the table.
TEST(FormatByContent, Tables) {
  expect_formats({
      {"comma table", "id,name,size\n1,a,10\n2,b,20\n", F::Csv},
      {"tab table", "id\tname\tsize\n1\ta\t10\n2\tb\t20\n", F::Csv},
      {"semicolon table", "id;name;size\n1;a;10\n2;b;20\n", F::Csv},
      {"two-line table", "id,name\n1,a\n", F::Csv},
      {"two-line table, xml language", "id,name\n1,a\n", F::Csv, "xml"},
      {"two-line table, other language", "id,name\n1,a\n", F::Text, "python"},
      {"header ending in a full stop", "Note.,b,c\n1,2,3\n4,5,6\n", F::Text},
      {"prose", "This is a sentence, with a comma, and more words here.\n", F::Text},
  });
}

TEST(FormatByContent, TableTest) {
  EXPECT_TRUE(looks_like_table("a,b,c\n1,2,3\n4,5,6", 3));
  EXPECT_FALSE(looks_like_table("a,b\n1,2\n", 3));
  EXPECT_TRUE(looks_like_table("a,b\n1,2\n", 2));
  EXPECT_FALSE(looks_like_table("a,b,c\n1,2\n4,5,6", 3));
  // A comma or line break inside quotes belongs to its field, so this is still three records of
  // three fields.
  EXPECT_TRUE(looks_like_table("\"a,1\",b,c\n\"x\ny\",2,3\n4,5,6", 3));
  // Fields with more than three words must stay fewer than half of a record.
  EXPECT_TRUE(looks_like_table("a,b,c\none two three four,2,3\n4,5,6", 3));
  EXPECT_FALSE(looks_like_table("a,b,c\none two three four,five six seven eight,3\n4,5,6", 3));
  // The second record must pass the short-cell test when there are fewer than three.
  EXPECT_FALSE(looks_like_table("a,b\nThe end.,2", 2));
  // The byte FF cannot occur in UTF-8, and the table is refused although its shape is right.
  EXPECT_FALSE(looks_like_table("a,b,c\n1,\xFF,3\n4,5,6", 3));
  // Only the first eight records are read.
  EXPECT_TRUE(looks_like_table("a,b,c\n1,2,3\n1,2,3\n1,2,3\n1,2,3\n1,2,3\n1,2,3\n1,2,3\n1,2\n", 3));
}

// With no minimum, a text that holds no record (empty, or only blank lines) is still no table.
TEST(FormatByContent, TableWithoutRecordsIsNoTable) {
  // With a minimum of 0 the size comparisons refuse nothing, so only the check for no records can
  // give false.
  for (std::string_view text : {"", "\n", "\r\n\n\r"}) {
    EXPECT_FALSE(looks_like_table(text, 0)) << text;
    EXPECT_FALSE(looks_like_table(text, 1)) << text;
  }
  // A single record with a single column is enough once the minimum is 0.
  EXPECT_TRUE(looks_like_table("a\n", 0));
}

// Checks both sides of each limit: three words against four, and 40 digits against 41.
TEST(FormatByContent, ShortCells) {
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"", true},
      {"name", true},
      {"first last name", true},
      {"one two three four", false},
      {"a question?", false},
      {"wow!", false},
      {"label:", false},
      {"end.", false},
      {"1234567890123456789012345678901234567890", true},
      {"12345678901234567890123456789012345678901", false},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       true},  // 20 characters in 40 bytes
  };
  for (const auto& [cell, expected] : cases) EXPECT_EQ(short_cell(cell), expected) << cell;
}

// The HTML texts are text rather than XML, although `<html>` would satisfy the XML test too.
// `<a>text` does not end in ">" and passes on its prolog alone. The upper-case doctype shows that
// HTML is matched without regard to case.
TEST(FormatByContent, MarkupAndEnvironmentFiles) {
  expect_formats({
      {"plist", "<plist version=\"1.0\"><dict/></plist>", F::Plist},
      {"plist with prolog and doctype",
       "<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE plist PUBLIC \"-//x\" \"y\">\n<plist><dict/></plist>\n", F::Plist},
      {"html", "<html><body></body></html>", F::Text},
      {"doctype html", "<!DOCTYPE HTML>\n<p>", F::Text},
      {"self-closing xml", "<root a=\"1\"/>", F::Xml},
      {"xml prolog", "<?xml version=\"1.0\"?>\n<a>text", F::Xml},
      {"xml, xml language", "<root/>", F::Xml, "xml"},
      {"xml, other language", "<root/>", F::Text, "javascript"},
      {"env", "export API_KEY=abc\n_PORT=80\n# comment\n", F::Env},
      {"env name with a digit first", "1X=abc\nY=2\n", F::Text},
      {"env name with a dash", "MY-KEY=abc\n", F::Text},
  });
}

// The prolog in the third text lacks its "?>" and the comment in the fourth is never closed, so
// the search for the root element gives up. Trailing words spoil a bare `<plist>`.
TEST(FormatByContent, PlistTest) {
  EXPECT_TRUE(looks_like_plist("<plist>"));
  EXPECT_FALSE(looks_like_plist("<plist> trailing"));
  EXPECT_FALSE(looks_like_plist("<?xml version=\"1.0\"><plist/>"));
  EXPECT_FALSE(looks_like_plist("<!-- never closed <plist>"));
  EXPECT_TRUE(looks_like_plist("<!-- a --><!-- b --> <!DOCTYPE plist>"));
  EXPECT_FALSE(looks_like_plist("<pl"));
}

TEST(FormatByContent, IniTest) {
  EXPECT_TRUE(looks_like_ini("[a]\nk=v"));
  // A section may stay empty, as `[b]` does here, as long as a key stands somewhere in the text.
  EXPECT_TRUE(looks_like_ini("[a]\nk: v\n[b]"));
  EXPECT_FALSE(looks_like_ini("[a]\n=v"));
  EXPECT_FALSE(looks_like_ini("[a]\nk=v\ntwo words"));
  // A section name of blanks does not count, and neither does a header followed by anything but a
  // comment. Both lines then fall through and, having a space inside, refuse the text.
  EXPECT_FALSE(looks_like_ini("[ ]\nk=v"));
  EXPECT_FALSE(looks_like_ini("[a] x\nk=v"));
  EXPECT_FALSE(looks_like_ini("k=v"));
}

}  // namespace
}  // namespace quorvel::detection
