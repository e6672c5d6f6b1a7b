/*
 * Checks the reader from three sides: the tree a text converts to, the spans and layout the
 * document keeps, and the wording of errors. The accepted syntax goes through parse_with_kinds and
 * is compared as compact JSON, so one string covers keys, nesting, member order and number form.
 * The refusals call read_document and ask only that it fails. The span tests cut the source by
 * stored offsets or write the document back, and the error tests compare whole messages, positions
 * included.
 */
#include "formats/toml/read_spans.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/toml/reader.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::toml {
namespace {

// The i-th member or element of a chain.
template <typename Chain>
auto nth(const Chain& chain, std::size_t i) {
  // Only begin, ++ and * are used, so a chain need not offer random access. Nothing compares with
  // the end: i must be below the number of entries.
  auto it = chain.begin();
  while (i-- > 0) ++it;
  // A plain auto return drops any reference, so the caller holds a copy of the Member or ItemId.
  return *it;
}

// A failed read becomes "error: ..." instead of an access to a missing value, so a wrong refusal
// shows up as a text mismatch that names its cause.
std::string json_of(std::string_view text) {
  auto parsed = parse_with_kinds(text, "Left");
  if (!parsed) return "error: " + parsed.error().text();
  return value::to_compact_json(parsed->value.root());
}

// Both views are made from string literals, which live as long as the program. Their length stops
// at the first NUL, so a case cannot contain one.
struct Syntax {
  std::string_view toml;
  std::string_view json;
};

// Members come out in the order their keys first appear: "[x.y.z]" followed by "[x]" with v gives
// y before v. Integers lose their base and underscores, so 0o755 becomes 7*64 + 5*8 + 5 = 493,
// while whole floats keep a ".0". In the string ending in five quotes, the last three close it and
// the two before them are content.
TEST(TomlSyntax, ReadsTomlOneDocuments) {
  const Syntax cases[] = {
      {"", "{}"},
      {"# only a comment\n\n", "{}"},
      {"a = 1\r\nb = 2\r\n", R"({"a":1,"b":2})"},
      // strings
      {R"(s = "tab\there \"q\" \u00E9 \U0001F600")", "{\"s\":\"tab\\there \\\"q\\\" \xC3\xA9 \xF0\x9F\x98\x80\"}"},
      {R"(s = 'C:\path\n')", R"({"s":"C:\\path\\n"})"},
      {"s = \"\"\"\nline one\nline two\"\"\"", R"({"s":"line one\nline two"})"},
      {"s = \"\"\"a \\\n    b\"\"\"", R"({"s":"a b"})"},
      {"s = \"\"\"q\"\"\"\"\"", R"({"s":"q\"\""})"},
      {"s = '''\nraw \\n '' here'''", R"({"s":"raw \\n '' here"})"},
      // numbers
      {"i = +99\nj = -17\nk = 1_000\nz = -0", R"({"i":99,"j":-17,"k":1000,"z":0})"},
      {"h = 0xDEAD_beef\no = 0o755\nb = 0b1101", R"({"h":3735928559,"o":493,"b":13})"},
      {"min = -9223372036854775808\nmax = 9223372036854775807", R"({"min":-9223372036854775808,"max":9223372036854775807})"},
      {"f = 6.626e-34\ng = 5e+22\nh = 1e06\nt = 1e-400", R"({"f":6.626e-34,"g":5e+22,"h":1000000.0,"t":0.0})"},
      {"t = 1e-833333333333333333333", R"({"t":0.0})"},
      {"b = true\nc = false", R"({"b":true,"c":false})"},
      // dates and times
      {"d = 1979-05-27T07:32:00Z\ne = 1979-05-27 00:32:00.999999-07:00\nf = 1979-05-27t07:32:00z",
       R"({"d":"1979-05-27T07:32:00Z","e":"1979-05-27T00:32:00.999999-07:00","f":"1979-05-27T07:32:00Z"})"},
      {"ld = 1979-05-27\nlt = 07:32:00.000\nlt2 = 00:32:00.500", R"({"ld":"1979-05-27","lt":"07:32:00","lt2":"00:32:00.5"})"},
      {"leap = 2000-02-29", R"({"leap":"2000-02-29"})"},
      // a zero offset is UTC, however it is written; other offsets stay as written
      {"z = 1979-05-27T07:32:00+00:00\nm = 1979-05-27T07:32:00-00:00\no = 1979-05-27T07:32:00+01:30",
       R"({"z":"1979-05-27T07:32:00Z","m":"1979-05-27T07:32:00Z","o":"1979-05-27T07:32:00+01:30"})"},
      // keys
      {"\"a b\" = 1\n'c.d' = 2\n\"\" = 3\nbare-key_1 = 4", R"({"a b":1,"c.d":2,"":3,"bare-key_1":4})"},
      {"a.b.c = 1\na . b . d = 2", R"({"a":{"b":{"c":1,"d":2}}})"},
      {"3.14 = 1", R"({"3":{"14":1}})"},
      // tables
      {"[a]\nx = 1\n[b]\ny = 2\n[a.c]\nz = 3", R"({"a":{"x":1,"c":{"z":3}},"b":{"y":2}})"},
      {"[x.y.z]\nw = 1\n[x]\nv = 2", R"({"x":{"y":{"z":{"w":1}},"v":2}})"},
      {"[fruit]\napple.color = 'red'\n[fruit.apple.texture]\nsmooth = true",
       R"({"fruit":{"apple":{"color":"red","texture":{"smooth":true}}}})"},
      {"[ a . \"b c\" ]\nk = 1", R"({"a":{"b c":{"k":1}}})"},
      // arrays of tables
      {"[[t]]\nn = 1\n[[t]]\nn = 2", R"({"t":[{"n":1},{"n":2}]})"},
      {"[[f]]\nname = 'a'\n[f.p]\nc = 1\n[[f.v]]\nn = 'x'\n[[f]]\nname = 'b'",
       R"({"f":[{"name":"a","p":{"c":1},"v":[{"n":"x"}]},{"name":"b"}]})"},
      // arrays and inline tables
      {"a = [ 1, 'two', [3], {x = 4}, ]", R"({"a":[1,"two",[3],{"x":4}]})"},
      {"a = [\n  1, # one\n  2\n]", R"({"a":[1,2]})"},
      {"p = { x = 1, y.z = 2 }", R"({"p":{"x":1,"y":{"z":2}}})"},
      {"e = {}\nf = []", R"({"e":{},"f":[]})"},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the streamed input tells which one
  // failed.
  for (const auto& c : cases) EXPECT_EQ(json_of(c.toml), c.json) << c.toml;
}

// Since only failure is checked, each text should hold a single fault; a second one would let the
// case pass for the wrong reason. The integer cases sit one step outside the 64-bit range, next to
// the limits accepted above, and 1979-02-29 pairs with the accepted leap day of 2000.
TEST(TomlSyntax, RefusesWhatTomlOneRefuses) {
  const std::string_view cases[] = {
      "a = 1\na = 2",                          // a key twice
      "[a]\n[a]",                              // a table twice
      "a.b = 1\n[a]",                          // a table made by dotted keys, then its header
      "[a.b]\nc = 1\n[a]\nb.d = 2",            // dotted keys into a table a header defined
      "[fruit]\napple.color = 1\n[fruit.apple]",
      "a = {x = 1}\n[a.b]",                    // inline tables are complete
      "a = {x = 1}\na.y = 2",
      "a = [1]\n[[a]]",                        // a static array is complete
      "[[a]]\n[a]",
      "[a]\n[[a]]",
      "a = {x = 1, x = 2}",
      "a = {x = 1,}",                          // no trailing comma in an inline table
      "a = {x = 1\n}",                         // no line break in an inline table
      "a = 1 b = 2",
      "a =",
      "= 1",
      "a = 01",
      "a = 1__0",
      "a = _1",
      "a = 1_",
      "a = -0x1",
      "a = 0x",
      "a = 1.",
      "a = .5",
      "a = 1e",
      "a = 9223372036854775808",
      "a = -9223372036854775809",
      "a = infinity",
      "a = \"unclosed",
      "a = \"line\nbreak\"",
      "a = \"\\x41\"",
      "a = \"\\uD800\"",
      "a = \"\"\"never closed",
      "a = 1979-02-29",
      "a = 1979-13-01",
      "a = 24:00:00",
      "a = 07:32",
      "a = 07:32:00Z",
      "[a\nb = 1",
      "[[a]\nb = 1",
      "[a] x",
      "a = 1 # ok\rb = 2",
      "a = \"ctrl\x01\"",
      "# comment \x7F\n",
      "a = 1\n[]",
      "\"\"\"key\"\"\" = 1",
      "a = true1",
  };
  for (const auto c : cases) EXPECT_FALSE(read_document(c).has_value()) << c;
  // The byte 0xFF occurs in no valid UTF-8 sequence, so the text must fail even though the string
  // around it is well formed.
  EXPECT_FALSE(read_document(std::string_view("a = \"\xFF\"")).has_value());
}

// Spans are byte offsets with an exclusive end. "# head" and its line break take 7 bytes, so
// "[server]" runs from 7 to 15; a table's span is its header alone, without the note or the body.
TEST(TomlSpans, ValuesAndKeysKeepWhereTheyAreWritten) {
  const std::string_view text = "# head\n[server]  # note\nport = 8_080\nhost.name = \"a\"\nlist = [1, {x = 2.5}]\n";
  auto doc = read_document(text);
  ASSERT_TRUE(doc);
  const Member server = nth(doc->members(doc->root()), 0);
  EXPECT_EQ(doc->key_of(server), "server");
  const Item& table = doc->item(server.item);
  EXPECT_EQ(text.substr(table.span.begin, table.span.end - table.span.begin), "[server]");
  const auto written = [&](const Item& item) { return text.substr(item.span.begin, item.span.end - item.span.begin); };
  const Member port = nth(doc->members(table), 0);
  EXPECT_EQ(text.substr(port.key_span.begin, port.key_span.end - port.key_span.begin), "port");
  EXPECT_EQ(written(doc->item(port.item)), "8_080");
  // No header names host: the dotted key host.name creates it, and it still counts as one Table
  // member of server, which puts list at index 2.
  const Item& host = doc->item(nth(doc->members(table), 1).item);
  EXPECT_EQ(host.kind, ItemKind::Table);
  EXPECT_EQ(written(doc->item(nth(doc->members(host), 0).item)), "\"a\"");
  const Item& list = doc->item(nth(doc->members(table), 2).item);
  EXPECT_EQ(written(list), "[1, {x = 2.5}]");
  EXPECT_EQ(written(doc->item(nth(doc->elements(list), 1))), "{x = 2.5}");
}

// Line endings, tabs, comments and the ".000" of a time must all survive here, although the
// conversion to a tree drops such a fraction.
TEST(TomlSpans, AnUneditedDocumentWritesBackItsText) {
  const std::string_view texts[] = {
      "",
      "a=1",
      "  # lead\r\n\r\n[ t ]\t# x\r\n  k  =  'v'  \r\n",
      "[[a]]\n[[a]]\nb.c = 1979-05-27 07:32:00.000 # when\n",
      "s = \"\"\"\n  many \\\n  lines\"\"\"\nx = [\n 1,\n # c\n]\n",
  };
  for (const auto text : texts) {
    auto doc = read_document(text);
    ASSERT_TRUE(doc) << text;
    EXPECT_EQ(doc->write(), text);
  }
}

TEST(TomlSpans, AReplacedValueKeepsTheRestOfTheLayout) {
  auto doc = read_document("a = 1  # one\nb = [2, 3]\n");
  ASSERT_TRUE(doc);
  // The ids are taken before the first edit and must stay usable after it, since b is replaced
  // once more at the end.
  const ItemId a = nth(doc->members(doc->root()), 0).item;
  const ItemId b = nth(doc->members(doc->root()), 1).item;
  // The new value is raw TOML text, which is why a string brings its own quotes below. The element
  // of b is edited before a, so edits need not follow the order of the text.
  doc->replace_value(nth(doc->elements(doc->item(b)), 0), "20");
  doc->replace_value(a, "\"x\"");
  EXPECT_EQ(doc->write(), "a = \"x\"  # one\nb = [20, 3]\n");
  doc->replace_value(b, "[]");  // the outer replacement covers the inner one
  EXPECT_EQ(doc->write(), "a = \"x\"  # one\nb = []\n");
}

// Columns count characters from 1, not bytes: in the case with a quoted two-byte letter, x is the
// tenth byte but column 9. A value missing at the end of the text is reported one past the last
// character, as column 5 of "a = ".
TEST(TomlErrors, AreWordedWithLineAndColumn) {
  struct Case {
    std::string_view text;
    std::string_view detail;
  };
  const Case cases[] = {
      {"= 1", "Left TOML: expected a key at line 1, column 1"},
      {"a = 1\nb = 1e400\n", "Left TOML: the number 1e400 is beyond the largest a double holds at line 2, column 5"},
      {"x = [-1e400]", "Left TOML: the number -1e400 is beyond the largest a double holds at line 1, column 6"},
      // an exponent beyond 64 bits read as too small before, so as 0
      {"a = 4e833333333333333333333", "Left TOML: the number 4e833333333333333333333 is beyond the largest a double "
                                      "holds at line 1, column 5"},
      {"\xC3\xA9 = 1", "Left TOML: expected a key at line 1, column 1"},
      {"s = \"\xC3\xA9\" x", "Left TOML: expected the end of the line after a value at line 1, column 9"},
      {"a = 1\na = 2", "Left TOML: this key is already defined at line 2, column 1"},
      {"a = \"open", "Left TOML: the string is not closed at line 1, column 5"},
      {"a = ", "Left TOML: expected a value at line 1, column 5"},
  };
  for (const auto& c : cases) {
    const auto read = read_spans(c.text, "Left");
    // Stops the test here, because error() may not be called on a result that holds a document.
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().kind(), errors::AppError::Kind::InvalidToml);
    EXPECT_EQ(read.error().text(), c.detail) << c.text;
  }
  // A range past the text or inside a character falls back to the end of the text.
  EXPECT_EQ(invalid_toml("\xC3\xA9", "Right", ReadError{"odd", Span{1, 2}}).text(), "Right TOML: odd at line 1, column 2");
  // Without a range the position is also the end of the text: after "cd" on the second line, so
  // column 3.
  EXPECT_EQ(invalid_toml("ab\ncd", "Right", ReadError{"odd", std::nullopt}).text(), "Right TOML: odd at line 2, column 3");
}

// A depth of 2 gives "a = [[1]]". An inner "{}" adds one more level without adding a bracket.
std::string nested_arrays(std::size_t depth, std::string_view inner = "1") {
  return "a = " + std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Three parts give "k.k.k"; zero parts still give "k", as the first is written before the loop.
std::string dotted_key(std::size_t parts) {
  std::string key = "k";
  for (std::size_t i = 1; i < parts; ++i) key += ".k";
  return key;
}

// The two limits differ by one: 80 open arrays pass and 81 fail, while a key of 79 parts passes
// and 80 fail. Eighty arrays around an inline table make 81 levels. Both kinds of nesting end in
// the same message, with a kind other than InvalidToml.
TEST(TomlErrors, NestingBeyondTheLimitsIsRefused) {
  const std::string_view refusal = "The left TOML is nested more than 80 levels deep, which is not supported";
  EXPECT_TRUE(parse_with_kinds(nested_arrays(80), "Left"));
  EXPECT_TRUE(parse_with_kinds(dotted_key(79) + " = 1", "Left"));
  EXPECT_TRUE(parse_with_kinds("[" + dotted_key(79) + "]", "Left"));
  for (const std::string& text : {nested_arrays(81), nested_arrays(80, "{}"), dotted_key(80) + " = 1",
                                  "[" + dotted_key(80) + "]", "[[" + dotted_key(80) + "]]"}) {
    const auto read = parse_with_kinds(text, "Left");
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().kind(), errors::AppError::Kind::ComparisonIncomplete);
    EXPECT_TRUE(read.error().beyond_limits());
    EXPECT_EQ(read.error().message(), refusal);
  }
}

// With one call for each opening character, a million of them could exhaust the stack and end the
// whole test program, not just fail an expectation.
TEST(TomlErrors, DeepInputTakesNoDeepRecursion) {
  // Refused at the limit, long before the text ends.
  EXPECT_FALSE(read_document(std::string(1'000'000, '[')));
  EXPECT_FALSE(read_document("a = " + std::string(1'000'000, '{')));
}

}  // namespace
}  // namespace quorvel::comparison::toml
