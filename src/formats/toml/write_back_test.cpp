/*
 * These tests hold write() to exact output bytes and then check that the result still means what
 * was asked. Wanted values are spelled as JSON, turned into a tree, and passed with a target text
 * and sometimes a source text. Each successful table case goes through twt_check, which compares
 * the bytes and then reads the text back with both the project's reader and toml++. Refusals are
 * matched by their full sentence, since callers get that wording.
 */
#include "formats/toml/write_back.hpp"

#include <gtest/gtest.h>

#include <toml++/toml.h>

#include "base/value/exact_number_marker.hpp"
#include "formats/json/syntax.hpp"
#include "formats/toml/reader.hpp"

namespace quorvel::comparison::toml {
namespace {

// A failed read is only recorded with EXPECT, because ASSERT cannot be used in a function that
// returns a value. The test then goes on with an empty document, so the first failure printed is
// the one to look at.
value::Document twt_tree(std::string_view json) {
  auto read = json::syntax::read_document(json);
  EXPECT_TRUE(read) << json;
  return read ? std::move(read->document) : value::Document();
}

// A wanted value with a marker at `pointer` spelled `spelling`.
value::Document twt_marked(std::string_view json, std::string pointer, std::string spelling) {
  // The JSON supplies the plain value and the marker supplies the digits. The pointer selects the
  // place: "/v" is the member v, and "" is the root itself.
  value::SpellingTable entries;
  entries.push_back({std::move(pointer), std::move(spelling)});
  return value::with_markers(twt_tree(json), entries);
}

// toml++ serves as a second opinion, so an error shared by our own writer and reader does not pass
// unnoticed. The parsed table is dropped; only whether parse throws counts.
bool twt_toml_reads(const std::string& text) {
  try {
    (void)::toml::parse(text);
    return true;
  } catch (const ::toml::parse_error&) {
    return false;
  }
}

// Written, read back by our reader as the wanted data (markers included) and by toml++.
void twt_reads_back(const std::string& written, const value::Node& wanted) {
  // The ASSERT leaves only this helper when the text cannot be read, which keeps back->value from
  // being touched without a value. The caller carries on.
  auto back = parse_with_kinds(written, "Merged");
  ASSERT_TRUE(back) << written;
  // The reader returns plain values and their spellings separately, so they are joined again
  // before comparing with a wanted tree that may carry markers itself.
  const value::Document marked = value::with_markers(std::move(back->value), back->spellings);
  EXPECT_TRUE(value::values_equal(marked.root(), wanted, true)) << written;
  EXPECT_TRUE(twt_toml_reads(written)) << written;
}

// Only target and written drive the check. The value text is printed on failure, which is why
// tests that build their tree another way put a mere label or an empty string there.
struct twt_Case {
  const char* value;
  const char* target;
  const char* written;
};

// The target is always passed as present, so "" means an existing but empty file and not a missing
// one. A null source becomes nullopt.
void twt_check(const twt_Case& c, const value::Node& wanted, const char* source = nullptr) {
  auto written = write(wanted, std::string_view(c.target),
                       source ? std::optional<std::string_view>(source) : std::nullopt);
  ASSERT_TRUE(written) << c.target << "\n" << written.error().message();
  EXPECT_EQ(*written, c.written) << c.value << "\n" << c.target;
  twt_reads_back(*written, wanted);
}

// A value that still equals the target's keeps its bytes: 0x1F reads as 31, so wanting 31 changes
// nothing, while wanting 2 over "a = 1   # one" replaces just the digit. Placement matters as much
// as spelling, because a TOML key belongs to the header above it. When x.y goes and x must remain
// as an empty table, [x] is written after "k = 1"; placed before it, the header would pull k into
// x.
TEST(TomlWriteBack, KeepsWhatDidNotChange) {
  const twt_Case cases[] = {
      {R"({"a":31})", "a = 0x1F # hex\n", "a = 0x1F # hex\n"},
      {R"({"n":1000})", "n = 1_000\n", "n = 1_000\n"},
      {R"({"a":2})", "a = 1   # one\n", "a = 2   # one\n"},
      {R"({"d":"1979-05-27T07:32:00Z"})", "d = 1979-05-27T07:32:00Z\n", "d = 1979-05-27T07:32:00Z\n"},
      {R"({"s":{"a":1,"b":"x"}})", "# head\n[s]  # section\na = 1\n\nb = 'x'\n", "# head\n[s]  # section\na = 1\n\nb = 'x'\n"},
      {R"({"a":{"b":1,"c":2}})", "a.b = 1\na . c = 2\n", "a.b = 1\na . c = 2\n"},
      // members leave with their lines; new members follow the table's own keys
      {R"({"a":1,"c":3})", "a = 1\nb = 2 # two\nc = 3\n", "a = 1\nc = 3\n"},
      {R"({"a":1,"b":2,"c":"x y","t":{"k":1}})", "a = 1\nb = 2\n\n[t]\nk = 1\n", "a = 1\nb = 2\nc = \"x y\"\n\n[t]\nk = 1\n"},
      {R"({"t":{"k":1,"new key":true}})", "[t]\nk = 1\n# end\n", "[t]\nk = 1\n\"new key\" = true\n# end\n"},
      {R"({"t":{"x":1}})", "[t]\n", "[t]\nx = 1\n"},
      {R"({"a":1,"b":2})", "a = 1", "a = 1\nb = 2\n"},
      // dotted keys: a new key is a dotted line with the table's prefix
      {R"({"a":{"b":1,"c":2}})", "a.b = 1\n", "a.b = 1\na.c = 2\n"},
      {R"({"x":{"a":{"b":1,"c":[1]}}})", "[x]\n  a.b = 1 # one\n", "[x]\n  a.b = 1 # one\n  a.c = [1]\n"},
      {R"({"a":{"c":2}})", "a.b = 1\na.c = 2\n", "a.c = 2\n"},
      // a dotted table's new array of tables comes after its table's new keys
      {R"({"c":{"S":1,"d":{"f":[{"g":1}]}}})", "[c]\nd.e = 2\n", "[c]\nS = 1\n\n[[c.d.f]]\ng = 1\n"},
      {R"({"S":1,"d":{"f":[{"g":1}]}})", "d.e = 2\n", "S = 1\n\n[[d.f]]\ng = 1\n"},
      // implicit tables get a section of their own
      {R"({"a":{"b":{"x":1},"k":"v"}})", "[a.b]\nx = 1\n", "[a.b]\nx = 1\n\n[a]\nk = \"v\"\n"},
      // tables emptied of everything that named them keep a header
      {R"({"s":{},"k":1})", "k = 1\n[s.t]\nx = 1\n", "k = 1\n\n[s]\n"},
      {R"({"x":{},"k":1})", "x.y = 1\nk = 1\n", "k = 1\n\n[x]\n"},
      // inline tables
      {R"({"p":{"x":1,"y":2}})", "p = { x=1 } # point\n", "p = { x = 1, y = 2 } # point\n"},
      {R"({"p":{"x":1}})", "p = {  x=1,  y=2 }\n", "p = {  x=1 }\n"},
      {R"({"p":{"y":2}})", "p = {  x=1,  y=2 }\n", "p = {  y=2 }\n"},
      {R"({"p":{"x":5,"y":2}})", "p = {  x=1,  y=2 }\n", "p = {  x=5,  y=2 }\n"},
      {R"({"p":{"q":{"r":1}}})", "p = { x = 1 }\n", "p = { q = { r = 1 } }\n"},
      {R"({"p":{"y":1,"h":1}})", "p = { x = 1, y = 2 }\n", "p = { y = 1, h = 1 }\n"},
      {R"({"p":{"q":{"r":2,"s":1}}})", "p = { q = { r = 1 } }\n", "p = { q = { r = 2, s = 1 } }\n"},
      // arrays: the last values leave, new values follow the last one
      {R"({"v":[1,2]})", "v = [1,  2, 3]\n", "v = [1,  2]\n"},
      {R"({"v":[1,2,3,4]})", "v = [1,  2, 3]\n", "v = [1,  2, 3, 4]\n"},
      {R"({"v":[1,2,3]})", "v = [\n  1,\n  2,\n]\n", "v = [\n  1,\n  2, 3,\n]\n"},
      {R"({"v":[]})", "v = [1, 2]\n", "v = []\n"},
      {R"({"v":["a"]})", "v = []\n", "v = [\"a\"]\n"},
      {R"({"v":[{"a":1},{"a":2}]})", "v = [{a = 1}]\n", "v = [{a = 1}, { a = 2 }]\n"},
      // arrays of tables growing and shrinking
      {R"({"t":[{"a":1},{"a":2}]})", "[[t]]\na = 1\n\n[[t]]\na = 2\n\n[[t]]\na = 3\n", "[[t]]\na = 1\n\n[[t]]\na = 2\n\n"},
      {R"({"t":[{"a":1},{"a":2}],"z":1})", "z = 1\n[[t]]\na = 1\n", "z = 1\n[[t]]\na = 1\n\n[[t]]\na = 2\n"},
      {R"({"t":[{"a":1,"s":{"k":1}}]})", "[[t]]\na = 1\n\n[x]\n", "[[t]]\na = 1\n\n[t.s]\nk = 1\n\n"},
      {R"({"t":[]})", "[[t]]\na = 1\n", "t = []\n"},
      // kinds change in place
      {R"({"x":1,"t":5})", "x = 1\n[t]\na = 1\n", "x = 1\nt = 5\n"},
      {R"({"n":{"a":1}})", "n = 1 # c\n", "n = { a = 1 } # c\n"},
      // new tables after the last section of their parent
      {R"({"a":{"k":1},"b":{"c":{"d":1}},"l":[{"x":1}]})", "[a]\nk = 1\n",
       "[a]\nk = 1\n\n[b]\n\n[b.c]\nd = 1\n\n[[l]]\nx = 1\n"},
      {R"({"a":{"k":1,"s":{"x":1}},"z":{}})", "[a]\nk = 1\n\n[z]\n", "[a]\nk = 1\n\n[a.s]\nx = 1\n\n[z]\n"},
      // floats and strings in their default forms
      {R"({"f":1.0,"g":0.1,"s":"a\"b\\c\n\u0001"})", "", "f = 1.0\ng = 0.1\ns = \"a\\\"b\\\\c\\n\\u0001\"\n"},
  };
  // A failed ASSERT inside twt_check ends that call alone, so the remaining rows still run and one
  // run shows every broken case.
  for (const auto& c : cases) {
    const auto tree = twt_tree(c.value);
    twt_check(c, tree.root());
  }
}

// A marker's spelling is used only where the number changes. Over 1.5 the text becomes 1.10, but
// over 1.1 the target's spelling stays, since both name the same number.
TEST(TomlWriteBack, KeepsSpellingsOfMarkers) {
  {
    const auto wanted = twt_marked(R"({"v":1.1})", "/v", "1.10");
    twt_check({"1.10", "v = 1.5\n", "v = 1.10\n"}, wanted.root());
    twt_check({"1.10", "v = 1.1\n", "v = 1.1\n"}, wanted.root());
  }
  {
    // The marker outranks the tree's own number: the JSON says 1, which equals the target, yet the
    // line becomes 12. The zeros go because TOML does not allow leading zeros in a decimal
    // integer.
    const auto wanted = twt_marked(R"({"v":1})", "/v", "0012");
    twt_check({"0012", "v = 1\n", "v = 12\n"}, wanted.root());
  }
}

// JSON can only give these as strings, so the source decides the kind. There d is a date-time and
// i a float, so both are written bare; s looks like a date but is a quoted string in the source,
// so it stays quoted.
TEST(TomlWriteBack, TakesKindsFromTheSource) {
  const auto tree = twt_tree(R"({"a":1,"d":"1979-05-27T07:32:00Z","i":"inf","s":"1979-05-27"})");
  twt_check({"", "a = 1\n", "a = 1\nd = 1979-05-27T07:32:00Z\ni = inf\ns = \"1979-05-27\"\n"}, tree.root(),
            "d = 1979-05-27T07:32:00Z\ni = inf\ns = \"1979-05-27\"\n");
}

TEST(TomlWriteBack, Refuses) {
  struct Case {
    std::string_view value;
    std::string_view target;
    std::string_view message;
  };
  // The integer row uses 2^64 - 1, above the signed 64-bit maximum of 9223372036854775807. In the
  // last row the target itself is unreadable: column 5 is the second equals sign, where a value
  // should begin.
  const Case cases[] = {
      {"[1]", "", "A TOML file is a table of keys, so the list at $ cannot be written as one. Edit the file directly instead."},
      {R"({"server":{"port":null}})", "[server]\nport = 1\n",
       "TOML has no empty (null) value, so the null at $.server.port cannot be written to a TOML file. Edit the file "
       "directly instead."},
      {R"({"big":18446744073709551615})", "",
       "The number 18446744073709551615 at $.big is larger than a TOML file can hold. Edit the file directly instead."},
      {R"({"a":1})", "a = = 1\n", "Target TOML: expected a value at line 1, column 5"},
  };
  for (const auto& c : cases) {
    const auto tree = twt_tree(c.value);
    auto written = write(tree.root(), c.target, std::nullopt);
    // This has to stop the test, because error() may not be called on a result that holds a value.
    ASSERT_FALSE(written) << c.value;
    // Refusals of the NativeTaskFailed kind are compared by message(). The unreadable target is
    // another kind, and its expected sentence, with the side name in front, is compared through
    // text().
    const bool native = written.error().kind() == errors::AppError::Kind::NativeTaskFailed;
    EXPECT_EQ(native ? written.error().message() : written.error().text(), c.message);
  }
  // The number sits at the root and is also too large for a double. The expected sentence is about
  // the root, which pins down that the shape of the document is refused before the size of a
  // number.
  const auto number = twt_marked("1", "", "1e400");
  auto written = write(number.root(), std::nullopt, std::nullopt);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(),
            "A TOML file is a table of keys, so the number at $ cannot be written as one. Edit the file directly instead.");
  // The same number one level down gets the size refusal, quoting 1e400 as spelled and giving the
  // pointer /x as the path $.x.
  const auto big = twt_marked(R"({"x":1})", "/x", "1e400");
  written = write(big.root(), std::nullopt, std::nullopt);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "The number 1e400 at $.x is larger than a TOML file can hold. Edit the file directly instead.");
}

TEST(TomlWriteBack, RefusesHeadersDeeperThanTheReaderReads) {
  // 80 nested tables make a header of 80 key parts, one more than the reader takes; 78 are fine.
  auto nested = [](int levels) {
    // With levels = 2 this builds {"a":{"a":{"k":1}}}, so k lies in the table a.a and the header
    // has one part per level.
    std::string json;
    for (int i = 0; i < levels; ++i) json += "{\"a\":";
    json += "{\"k\":1}";
    for (int i = 0; i < levels; ++i) json += "}";
    return json;
  };
  const auto deep = twt_tree(nested(80));
  auto written = write(deep.root(), std::nullopt, std::nullopt);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "The written TOML is nested more than 80 levels deep, which is not supported");
  // With 77 levels the write has to succeed, so the refusal above comes from depth and not from
  // nesting as such.
  const auto shallow = twt_tree(nested(77));
  EXPECT_TRUE(write(shallow.root(), std::nullopt, std::nullopt));
}

TEST(TomlWriteBack, StripsTheByteOrderMark) {
  const auto tree = twt_tree(R"({"a":2})");
  // The literal is split after \xBF because a hex escape takes in every hex digit that follows,
  // and the "a" of the key is one.
  auto written = write(tree.root(), std::string_view("\xEF\xBB\xBF" "a = 1\n"), std::nullopt);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, "a = 2\n");
}

}  // namespace
}  // namespace quorvel::comparison::toml
