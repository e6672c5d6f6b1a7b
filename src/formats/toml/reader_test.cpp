/*
 * Pins down what reading TOML as data yields: the value tree and the side tables beside it. Most
 * tests go through read(), which parses under the label "Left" and hands back the whole result,
 * and json() turns its tree into text to compare. Two tests also drive a Reader by hand over a
 * parsed document, the one without a label to see the warnings stay away, the other to watch the
 * date flag turn on. Another converts a single item under a given path, and the last reads a long
 * array of tables.
 */
#include "formats/toml/reader.hpp"

#include <gtest/gtest.h>

#include "formats/toml/read_spans.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::toml {
namespace {

// A text that does not read fails the test with its error text but still yields an empty result,
// so the checks after it run on without touching a missing value.
Parsed read(std::string_view text) {
  auto parsed = parse_with_kinds(text, "Left");
  EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error().text());
  return parsed ? std::move(*parsed) : Parsed{};
}

std::string json(const Parsed& p) { return value::to_compact_json(p.value.root()); }

// The column is counted after the mark is gone: in `a = ?` the question mark is the fifth
// character, so a mark counted in would move the reported place.
TEST(TomlReader, AByteOrderMarkIsDropped) {
  EXPECT_EQ(json(read("\xEF\xBB\xBF" "a = 1")), R"({"a":1})");
  const auto bad = parse_with_kinds("\xEF\xBB\xBF" "a = ?", "Left");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "Left TOML: expected a value at line 1, column 5");
  // Two bytes are never taken for a mark.
  EXPECT_FALSE(parse_with_kinds("\xEF\xBB", "Left"));
}

// Whole-valued floats (1.0, -0.0 and 1e3) get a kind entry, while 1.5 gets none because its
// fraction already shows it to be a float. The integers keep their sign class: 1 is held unsigned,
// -1 signed.
TEST(TomlReader, NumbersAndTheirKinds) {
  const Parsed p = read("a = 1.0\nb = 1.5\nc = 1\nd = -1\ne = -0.0\nf = 1e3");
  const value::Node& root = p.value.root();
  EXPECT_TRUE(root.get("a")->as_number().is_f64());
  EXPECT_EQ(root.get("a")->as_number().raw_f64(), 1.0);
  EXPECT_TRUE(root.get("c")->as_number().is_u64());
  EXPECT_TRUE(root.get("d")->as_number().is_i64());
  EXPECT_EQ(root.get("d")->as_number().raw_i64(), -1);
  const std::vector<KindEntry> kinds = {{"$.a", "float"}, {"$.e", "float"}, {"$.f", "float"}};
  EXPECT_EQ(p.kinds, kinds);
  EXPECT_TRUE(p.warnings.empty());
}

TEST(TomlReader, SpellingsKeepDigitsADoubleDoesNotHold) {
  EXPECT_TRUE(read("a = 0.1").spellings.empty());
  const Parsed p = read("a = 0.10000000000000000001\nb = +1_000.25");
  ASSERT_EQ(p.spellings.size(), 1u);
  EXPECT_EQ(p.spellings[0].pointer, "/a");
  EXPECT_EQ(p.spellings[0].spelling, "0.10000000000000000001");
  EXPECT_EQ(p.value.root().get("b")->as_number().raw_f64(), 1000.25);
}

// A leading plus is dropped from the cleaned spelling, so `+nan` and `+inf` come out as `nan` and
// `inf`, while the minus of `-inf` stays.
TEST(TomlReader, NonFiniteFloatsAreComparedByTheirSpelling) {
  const Parsed p = read("a = inf\nb = +nan\nc = -inf\nd = +inf");
  EXPECT_EQ(json(p), R"({"a":"inf","b":"nan","c":"-inf","d":"inf"})");
  ASSERT_EQ(p.warnings.size(), 4u);
  EXPECT_EQ(p.warnings[0].first, "$.a");
  EXPECT_EQ(p.warnings[0].second.message, "Left TOML contains a non-finite number at $.a; it is compared by its TOML spelling");
  EXPECT_FALSE(p.warnings[0].second.pairing_key());

  // Without a label there is no warning, yet the float is still listed in non_finite, with the
  // array index in its path.
  auto doc = read_document("a = [nan]");
  ASSERT_TRUE(doc);
  Reader unlabelled(*doc, std::nullopt);
  value::TreeBuilder out;
  unlabelled.table(doc->root(), "$", "", out);
  EXPECT_TRUE(unlabelled.warnings.empty());
  const std::vector<NonFinite> non_finite = {{"$.a[0]", "nan"}};
  EXPECT_EQ(unlabelled.non_finite, non_finite);
}

// Text for dates is normalised: a fraction of `.000` disappears, `.500` shortens to `.5`, and the
// space between date and time becomes a T.
TEST(TomlReader, DateTimesAreTextWithTheirKind) {
  const Parsed p = read("d = 1979-05-27T07:32:00+01:00\nt = 07:32:00.000\nu = 07:32:00.500\nl = 1979-05-27 07:32:00");
  EXPECT_EQ(json(p), R"({"d":"1979-05-27T07:32:00+01:00","t":"07:32:00","u":"07:32:00.5","l":"1979-05-27T07:32:00"})");
  const std::vector<KindEntry> kinds = {{"$.d", "datetime"}, {"$.t", "datetime"}, {"$.u", "datetime"}, {"$.l", "datetime"}};
  EXPECT_EQ(p.kinds, kinds);

  auto doc = read_document("d = 1979-05-27");
  ASSERT_TRUE(doc);
  Reader reader(*doc, "Left");
  value::TreeBuilder out;
  EXPECT_FALSE(reader.date_time_seen);
  reader.table(doc->root(), "$", "", out);
  EXPECT_TRUE(reader.date_time_seen);
}

// The two notations quote differently: a path puts a key with a space in brackets and quotes,
// while a pointer keeps the key and writes its slash as `~1`.
TEST(TomlReader, PathsAndPointersOfQuotedKeys) {
  const Parsed p = read("\"a b\" = 1.0\n\"a/b\" = 0.10000000000000000001\n[[t]]\nx = 2.0\n[[t]]\nx = 3.0");
  const std::vector<KindEntry> kinds = {{"$[\"a b\"]", "float"}, {"$.t[0].x", "float"}, {"$.t[1].x", "float"}};
  EXPECT_EQ(p.kinds, kinds);
  ASSERT_EQ(p.spellings.size(), 1u);
  EXPECT_EQ(p.spellings[0].pointer, "/a~1b");
  EXPECT_EQ(json(p), R"({"a b":1.0,"a/b":0.1,"t":[{"x":2.0},{"x":3.0}]})");
}

// The given path is the prefix of what is collected, so `y` inside `x` is noted as `$.x.y`. An
// empty item returns false.
TEST(TomlReader, ConvertsOneItemUnderAGivenPath) {
  auto doc = read_document("x = {y = 2.0}");
  ASSERT_TRUE(doc);
  Reader reader(*doc, "Target");
  value::TreeBuilder out;
  EXPECT_TRUE(reader.item(doc->item(doc->members(doc->root()).begin()->item), "$.x", "/x", out));
  EXPECT_EQ(value::to_compact_json(out.finish().root()), R"({"y":2.0})");
  const std::vector<KindEntry> kinds = {{"$.x.y", "float"}};
  EXPECT_EQ(reader.kinds, kinds);
  EXPECT_FALSE(reader.item(Item{}, "$", "", out));
}

TEST(TomlReader, ALongArrayOfTablesConvertsInOrder) {
  // Long enough to be converted in shares: everything comes out as one reading in order gives it.
  constexpr std::size_t tables = 20000;
  std::string text = "[head]\nw = 1.0\n";
  for (std::size_t i = 0; i < tables; ++i) {
    text += "[[t]]\nn = " + std::to_string(i) + "\nd = 1979-05-27\n";
    // True for tables 7, 5007, 10007 and 15007, which makes the four spellings expected below.
    if (i % 5000 == 7) text += "r = 0.10000000000000000001\n";
    if (i == 12345) text += "x = -inf\n";
  }
  text += "[tail]\nw = 2.0\n";
  const Parsed p = read(text);
  const value::Node& list = *p.value.root().get("t");
  ASSERT_EQ(list.size(), tables);
  for (std::size_t i = 0; i < tables; i += 997) EXPECT_EQ(list.at(i)->get("n")->as_number().raw_u64(), i);
  EXPECT_EQ(value::to_compact_json(*list.at(12345)), R"({"n":12345,"d":"1979-05-27","x":"-inf"})");
  // One kind for the date of each table plus the two floats of [head] and [tail]; `r` and `x` add
  // none.
  ASSERT_EQ(p.kinds.size(), tables + 2);
  EXPECT_EQ(p.kinds.front(), (KindEntry{"$.head.w", "float"}));
  // The entry of [head] stands first, so table i is found at i + 1.
  for (std::size_t i = 0; i < tables; i += 1009) EXPECT_EQ(p.kinds[i + 1], (KindEntry{"$.t[" + std::to_string(i) + "].d", "datetime"}));
  EXPECT_EQ(p.kinds.back(), (KindEntry{"$.tail.w", "float"}));
  ASSERT_EQ(p.spellings.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(p.spellings[k].pointer, "/t/" + std::to_string(k * 5000 + 7) + "/r");
  ASSERT_EQ(p.warnings.size(), 1u);
  EXPECT_EQ(p.warnings[0].first, "$.t[12345].x");
}

}  // namespace
}  // namespace quorvel::comparison::toml
