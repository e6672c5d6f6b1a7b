/*
 * Runs parse on tables of short INI texts and checks what comes out: the tree as compact JSON, the
 * warnings with their paths, and the pairing keys those warnings carry. Small helpers turn a
 * result into plain strings, so a failed comparison prints readable text. The last test checks
 * that an error of the line reader reaches the caller with its label and line number.
 */
#include "formats/ini/tree.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/value/tree.hpp"

namespace quorvel::comparison::ini {
namespace {

// A failed parse is recorded together with the text and gives an empty Parsed, so the calling test
// goes on without reading a value that is not there.
Parsed read(std::string_view text) {
  auto parsed = parse(text, "Left");
  EXPECT_TRUE(parsed) << text;
  return parsed ? std::move(*parsed) : Parsed{};
}

std::string json(const Parsed& p) { return value::to_compact_json(p.value.root()); }

// Joins path and sentence, so one comparison covers both of them and the order of the warnings.
std::vector<std::string> messages(const Parsed& p) {
  std::vector<std::string> out;
  for (const auto& [path, warning] : p.warnings) out.push_back(path + " " + warning.message);
  return out;
}

// A key of just [] stays a plain name, because the list form needs at least one character before
// the brackets.
TEST(IniTree, BuildsSectionsOfStrings) {
  struct Case {
    std::string_view ini;
    std::string_view json;
  };
  const Case cases[] = {
      {"", "{}"},
      {"# c\n; c\n\n", "{}"},
      {"a=1\n[s]\nb : 2\nflag\n", R"({"a":"1","s":{"b":"2","flag":null}})"},
      {"a = 1 ; note", R"({"a":"1 ; note"})"},
      {"\xEF\xBB\xBF" "a=1", R"({"a":"1"})"},
      {"a=1\r\n[s]\r\nb=2\r\n", R"({"a":"1","s":{"b":"2"}})"},
      {"x[] = 1\nx[] = 2", R"({"x":["1","2"]})"},
      {"[] = 1\n[s]\n[] = 2", R"({"[]":"1","s":{"[]":"2"}})"},
      {"[a b]\nk=v", R"({"a b":{"k":"v"}})"},
      {"[a]b]\nk=v", R"({"a]b":{"k":"v"}})"},
      {"Key=1\nkey=2", R"({"Key":"1","key":"2"})"},
  };
  for (const auto& c : cases) {
    const Parsed p = read(c.ini);
    EXPECT_EQ(json(p), c.json) << c.ini;
    EXPECT_TRUE(p.warnings.empty()) << c.ini;
    EXPECT_TRUE(p.spellings.empty());
  }
  // Two bytes are never taken for a byte-order mark.
  EXPECT_EQ(json(read("\xEF\xBB")), "{\"\xEF\xBB\":null}");
}

TEST(IniTree, LaterLinesWinWithAWarning) {
  struct Case {
    std::string_view ini;
    std::string_view json;
    std::vector<std::string> warnings;
    // A pairing key is the path, a NUL byte and the replaced value as JSON. The literals carry
    // their length because a string made from the pointer alone would end at the NUL: $.s.a, the
    // NUL and "1" with its quotes are 5 + 1 + 3 = 9 bytes.
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"[s]\na = 1\nb = 0\na = 2", R"({"s":{"a":"2","b":"0"}})",
       {"$.s.a Left INI contains a duplicate key at $.s.a; the last value is used"}, {std::string("$.s.a\0\"1\"", 9)}},
      {"x = 0\nx[] = 1", R"({"x":["1"]})",
       {"$.x Left INI writes the key at $.x both as one value and as a list with []; the last one is used"},
       {std::string("$.x\0\"0\"", 7)}},
      {"x[] = 1\nx = 2", R"({"x":"2"})",
       {"$.x Left INI writes the key at $.x both as one value and as a list with []; the last one is used"},
       {std::string("$.x\0[\"1\"]", 9)}},
      {"a\na = 1", R"({"a":"1"})", {"$.a Left INI contains a duplicate key at $.a; the last value is used"},
       {std::string("$.a\0null", 8)}},
      {"[s]\na=1\n[t]\n[s]\nb=2", R"({"s":{"a":"1","b":"2"},"t":{}})",
       {"$.s Left INI repeats the section [s] on line 4; its keys are read with the section's earlier keys"}, {""}},
      {"s = 1\nz = 0\n[s]\nk = v", R"({"s":{"k":"v"},"z":"0"})",
       {"$.s Left INI has a key and a section both named s; the section is used"}, {std::string("$.s\0\"1\"", 7)}},
      {"[a b]\nk=1\nk=2", R"({"a b":{"k":"2"}})",
       {"$[\"a b\"].k Left INI contains a duplicate key at $[\"a b\"].k; the last value is used"},
       {std::string("$[\"a b\"].k\0\"1\"", 14)}},
  };
  for (const auto& c : cases) {
    const Parsed p = read(c.ini);
    EXPECT_EQ(json(p), c.json) << c.ini;
    EXPECT_EQ(messages(p), c.warnings) << c.ini;
    // Ends the test on a mismatch, since the loop below indexes both lists. A repeated section
    // gives a plain warning, whose missing key counts as an empty string.
    ASSERT_EQ(p.warnings.size(), c.keys.size());
    for (std::size_t i = 0; i < c.keys.size(); ++i)
      EXPECT_EQ(std::string(p.warnings[i].second.pairing_key().value_or("")), c.keys[i]) << c.ini;
  }
}

// A header resets the remembered indentation, so the indented six under [p] gives no second
// warning.
TEST(IniTree, IndentedKeysUnderAKeyAreNamed) {
  struct Case {
    std::string_view ini;
    std::vector<std::string> warnings;
  };
  const std::string warning =
      "$.o.six Left INI indents the key at $.o.six under the line above; it is read as a key of its own, not as part "
      "of that value";
  const Case cases[] = {
      {"[o]\nrequires =\n    six\n", {warning}},
      {"[o]\nrequires =\n\n\tsix\n", {warning}},
      // Not a value's next line: unindented, holding a separator, or under a header.
      {"[o]\nrequires =\nsix\n", {}},
      {"[o]\n\tname = x\n\tsix\n", {}},
      {"[o]\nrequires =\n    six\n[p]\n    six\n", {warning}},
      {"[o]\n    six\n", {}},
  };
  for (const auto& c : cases) {
    const Parsed p = read(c.ini);
    EXPECT_EQ(messages(p), c.warnings) << c.ini;
    if (!p.warnings.empty()) {
      EXPECT_EQ(std::string(p.warnings[0].second.pairing_key().value_or("")), std::string("$.o.six\0indented", 16));
    }
  }
}

TEST(IniTree, ReadingErrorsPassThrough) {
  const auto read = parse("[s]\n= 5", "Right");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "Right INI: line 2 has a value but no key");
}

}  // namespace
}  // namespace quorvel::comparison::ini
