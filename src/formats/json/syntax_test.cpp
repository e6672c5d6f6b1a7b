/*
 * Pins down what the JSON reader accepts, refuses and records. Table tests run short texts through
 * `read_value` or `read_document` and compare the compact rendering, the leniency flag, the
 * failure, the duplicates or the number spellings. Where the heap and arena readers should agree,
 * the same text goes through both. The quick pass over top-level names is checked first against
 * the full reader and then, on generated text, against a slow reference kept here. The last tests
 * cover nesting depth and the document-level calls built on the reader.
 */
#include "formats/json/syntax.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "formats/json/document.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/tree_bridge.hpp"

namespace quorvel::comparison::json::syntax {
namespace {

using value::NumberSpelling;
using value::Value;

// Output is compared as compact JSON, so it shows number forms too. `-0` comes out as `-0.0`
// because an unsigned or signed integer cannot hold a negative zero. `1e-400` is too small for a
// double and has a negative leading exponent, so it becomes zero with the run's sign instead of
// the largest finite double.
TEST(JsonReader, ReadsValuesAndLeniency) {
  struct Case {
    std::string_view text;
    std::string_view compact;
    bool lenient;
  } cases[] = {
      {"[1,2,]", "[1,2]", true},
      {"{\"a\":1,}", "{\"a\":1}", true},
      {"// note\n1", "1", true},
      {"1 /* c */", "1", true},
      {"/**/[]", "[]", true},
      {" \t\r\n{ \"b\" : [ true , false , null ] , \"a\" : \"x\" } \n", "{\"b\":[true,false,null],\"a\":\"x\"}", false},
      {"[1, 2 ,\n3]", "[1,2,3]", false},
      {"\"\\u0061\\n\\ud83d\\ude00\\/\"", "\"a\\n\xF0\x9F\x98\x80/\"", false},
      {"{}", "{}", false},
      {"[[]]", "[[]]", false},
      {"-0", "-0.0", false},
      {"1.5e3", "1500.0", false},
      {"1E2", "100.0", false},
      {"1e-400", "0.0", false},
      {"-1e-400", "-0.0", false},
  };
  for (const auto& c : cases) {
    auto read = read_value(c.text);
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(value::to_compact_json(read->value), c.compact) << c.text;
    EXPECT_EQ(read->lenient, c.lenient) << c.text;
  }
}

// The position depends on the fault. A bad scalar run is reported at its end, so `01` gives 2; an
// undecodable string at its opening quote; invalid UTF-8 at the first bad byte, which is offset 3
// in the `InvalidUtf8` row. An unclosed block comment fails where it opens, while a line comment
// may run to the end of the text, leaving only the array unfinished.
TEST(JsonReader, FailsAtTheBytePosition) {
  using enum Reason;
  struct Case {
    std::string_view text;
    std::size_t position;
    Reason reason;
  } cases[] = {
      {"", 0, EndInValue},
      {"   ", 3, EndInValue},
      {"[,]", 1, NotAValue},
      {"[1,,2]", 3, NotAValue},
      {"[1 /* open", 3, ExpectedCommaOrBracket},
      {"{\"a\" 1}", 5, ExpectedColon},
      {"{a:1}", 1, NameNotString},
      {"{\"a\":1,}x", 8, TrailingCharacters},
      {"[1,2", 4, EndInArray},
      {"{\"a\":1", 6, EndInObject},
      {"{\"a\"", 4, EndInObject},
      {"[1,2,", 5, EndInValue},
      {"\"abc", 4, EndInString},
      {"1 2", 2, TrailingCharacters},
      {"{\"a\":1 2}", 7, ExpectedCommaOrBrace},
      {"\f1", 0, NotAValue},
      {"[1\f]", 2, ExpectedCommaOrBracket},
      {"NaN", 3, NotAValue},
      {"Infinity", 8, NotAValue},
      {"-Infinity", 9, NotAValue},
      {"undefined", 9, NotAValue},
      {"01", 2, NotAValue},
      {"+1", 2, NotAValue},
      {".5", 2, NotAValue},
      {"1.", 2, NotAValue},
      {"0x10", 4, NotAValue},
      {"truex", 5, NotAValue},
      {"[tru]", 4, NotAValue},
      {"nul", 3, NotAValue},
      {"[fals", 5, NotAValue},
      {"[nulL]", 5, NotAValue},
      {"t", 1, NotAValue},
      {"\xEF\xBB\xBF" "1", 0, NotAValue},
      {"\"a\tb\"", 0, UndecodableString},
      {"\"\\x\"", 0, UndecodableString},
      {"\"\\ud800\"", 0, UndecodableString},
      {"\"\\udc00x\"", 0, UndecodableString},
      {"[\"a\xC3(\"]", 3, InvalidUtf8},
      {"[1//", 4, EndInArray},
      {"// only a comment", 17, EndInValue},
  };
  for (const auto& c : cases) {
    auto read = read_value(c.text);
    ASSERT_FALSE(read) << c.text;
    // `Failure` has a defaulted equality, so this checks offset and reason together.
    EXPECT_EQ(read.error(), (Failure{c.position, c.reason})) << c.text;
  }
}

// The quick pass over a top-level object's names finds the names the reader keeps, escapes and
// nested values of every kind passed over, across sixteen-byte blocks; the reader's own names
// are the oracle.
TEST(JsonReader, TopLevelNamesFoundWithoutReading) {
  // Brackets and an escaped quote inside strings, plus names at deeper levels, would each mislead
  // a pass that counted brackets blindly or reported nested names.
  const std::string inner = R"({"x": [1, {"y": "]}"}, "q\"[{,"], "z": {"w": null}})";
  // Each extra byte of padding shifts all that follows, so quotes, escapes and brackets fall on
  // every offset within a sixteen-byte block.
  for (std::size_t pad = 0; pad < 20; ++pad) {
    const std::string text = "{\"" + std::string(pad, 'p') + "\": " + inner + ",\"b\\u0041\":\"\xC3\xA9\\\\\" , \n\"c\" :" +
                             "[[], {}, \"" + std::string(pad, ',') + "\"], \"Ελλάδα\": true} [\"after\"]";
    std::vector<std::pair<std::string, bool>> found;
    for_each_top_name_unchecked(text, [&](std::string_view name, bool escaped) { found.emplace_back(name, escaped); });
    // The quick pass must stop at the object's closing brace and never report what follows. The
    // reader would refuse that trailing array, so it is cut off here at the last space and
    // bracket.
    const auto read = syntax::read_document(text.substr(0, text.rfind(" [")));
    ASSERT_TRUE(read) << text;
    const auto fields = read->document.root().fields();
    // The counts can match only because the four names differ at every padding: the reader folds
    // repeated names into one field.
    ASSERT_EQ(found.size(), fields.size()) << text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const auto decoded = syntax::string_value("\"" + found[i].first + "\"");
      ASSERT_TRUE(decoded);
      EXPECT_EQ(*decoded, fields[i].name());
      EXPECT_EQ(found[i].second, found[i].first.find('\\') != std::string::npos);
    }
  }
  // Text that is no object, or is cut short, gives what it gives, and the pass ends.
  for (std::string_view text : {"[\"a\", 1]", "{\"a", "{\"a\": \"b\\", "{\"a\": [", "}", ""}) {
    // At most one name can be met in each of these texts. The one ending in a backslash also
    // checks that skipping an escape does not run past the end.
    std::size_t count = 0;
    for_each_top_name_unchecked(text, [&](std::string_view, bool) { ++count; });
    EXPECT_LE(count, 1U) << text;
  }
}

// The quick pass byte by byte, as it stood before nested values were passed over in blocks.
std::vector<std::pair<std::string, bool>> top_names_byte_by_byte(std::string_view text) {
  std::vector<std::pair<std::string, bool>> found;
  std::size_t depth = 0;
  // True while the next string at depth 1 would be a name: after the outer opening brace or a
  // comma at that depth. Any string or opening bracket clears it, so a member's value is not taken
  // for a name.
  bool name_next = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t open = i;
      bool escaped = false;
      // A backslash steps over two bytes, so an escaped quote does not close the string. If the
      // text ends in a backslash, `i` lands one past the size, which is why the check below uses
      // `>=`.
      for (i = open + 1; i < text.size() && text[i] != '"'; i += text[i] == '\\' ? 2 : 1)
        escaped = escaped || text[i] == '\\';
      if (i >= text.size()) break;
      if (depth == 1 && name_next) found.emplace_back(text.substr(open + 1, i - open - 1), escaped);
      name_next = false;
    } else if (c == '{' || c == '[') {
      // The depth is raised before the test, so only an outermost `{` makes a name due; an
      // outermost `[` does not.
      name_next = ++depth == 1 && c == '{';
    } else if (c == '}' || c == ']') {
      // The test sees the depth before the decrement: closing the outermost container ends the
      // pass, and so does a stray closer at depth 0, before the wrapped count could be used.
      // Bracket kinds are not matched.
      if (depth-- <= 1) break;
    } else if (c == ',' && depth == 1) {
      name_next = true;
    }
  }
  return found;
}

// Nested values are passed over 64 bytes at a time; on any text, JSON or not, with strings,
// escapes and brackets across the blocks' edges, the pass finds what the byte-by-byte one does.
TEST(JsonReader, TopLevelNamesPastNestedValuesAsByteByByte) {
  // A fixed seed keeps the texts the same from run to run with the same standard library, so a
  // failing round can be repeated.
  std::mt19937 rng(20261219);
  // Repeated characters are drawn more often: quotes three times as often as a backslash, brackets
  // twice.
  const std::string_view alphabet = "\"\"\"\\{}[]{}[],:a \x01\xC3";
  for (int round = 0; round < 20'000; ++round) {
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 400)(rng);
    // The open array puts the pass inside a nested value from the start, where blocks are skipped.
    std::string text = "{\"n\": [";
    // Mostly plain bytes, so that long runs pass whole blocks.
    const int plain_in_eight = round % 8;
    for (std::size_t k = 0; k < length; ++k) {
      const bool plain = std::uniform_int_distribution<int>(0, 7)(rng) < plain_in_eight;
      text += plain ? 'x' : alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    }
    // Every third round gets a tail with a second member, found only if the random part leaves
    // strings and brackets balanced; the other rounds end cut short. As 3 and 8 share no factor,
    // every density of plain bytes meets both endings.
    text += round % 3 == 0 ? "], \"m\": 1}" : "";
    std::vector<std::pair<std::string, bool>> found;
    for_each_top_name_unchecked(text, [&](std::string_view name, bool escaped) { found.emplace_back(name, escaped); });
    ASSERT_EQ(found, top_names_byte_by_byte(text)) << text;
  }
}

TEST(JsonReader, NumberForms) {
  // The result is returned by value, so the number outlives the temporary reading. The reading is
  // not checked, so pass only valid JSON numbers.
  auto number = [](std::string_view text) { return read_value(text)->value.as_number(); };
  EXPECT_TRUE(number("18446744073709551615").is_u64());
  EXPECT_EQ(number("18446744073709551615").raw_u64(), std::numeric_limits<std::uint64_t>::max());
  // One above the unsigned maximum. Before the last digit the magnitude is 1844674407370955161,
  // which exceeds (max - 6) / 10 = 1844674407370955160, so the integer form is given up and the
  // run is read as a double.
  EXPECT_TRUE(number("18446744073709551616").is_f64());
  EXPECT_TRUE(number("-9223372036854775808").is_i64());
  // The magnitude here is 2^63, which a signed integer cannot hold before negation, so
  // `integer_value` handles it as a case of its own.
  EXPECT_EQ(number("-9223372036854775808").raw_i64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(number("-9223372036854775809").is_f64());
  EXPECT_TRUE(number("0").is_u64());
  EXPECT_TRUE(number("-1").is_i64());
  EXPECT_TRUE(number("1.0").is_f64());
  EXPECT_EQ(number("1e400").raw_f64(), std::numeric_limits<double>::max());
  EXPECT_EQ(number("-1e400").raw_f64(), -std::numeric_limits<double>::max());
  // Equality treats both zeros as the same, so the sign bit is tested instead.
  EXPECT_TRUE(std::signbit(number("-0").raw_f64()));
}

// Only numbers stored as doubles can keep a spelling, so `123456789012345678` keeps none however
// long it is. Length alone does not decide for doubles either: trailing zeros add nothing, but a
// late non-zero digit does.
TEST(JsonReader, KeepsSpellingsThatSayMoreThanTheDouble) {
  struct Case {
    std::string_view text;
    bool kept;
  } cases[] = {
      {"1.0", false},
      {"1.50", false},
      {"1E2", false},
      {"0.1", false},
      {"-0", false},
      {"123456789012345678", false},
      {"0.30000000000000004", false},
      {"3.14159265358979323846", true},
      {"0.30000000000000001", true},
      {"1e400", true},
      {"1e-400", true},
      {"18446744073709551616", true},
      {"-9223372036854775809", true},
      {"1.000000000000000000000000000000000000000000000000000", false},
      {"0.1000000000000000000000000000000000000000000000000001", true},
      {"-2.5e-3", false},
      {"12345678901234567e-30", false},
      {"12345678901234567.1e-30", true},
  };
  for (const auto& c : cases) {
    auto read = read_value(c.text);
    ASSERT_TRUE(read) << c.text;
    if (c.kept) {
      // The number is the whole document, so its pointer is the empty string.
      EXPECT_EQ(read->spellings, (value::SpellingTable{{"", std::string(c.text)}})) << c.text;
    } else {
      EXPECT_TRUE(read->spellings.empty()) << c.text;
    }
  }
}

TEST(JsonReader, SpellingsAreKeyedByPointer) {
  // Pointers escape `~` as `~0` and `/` as `~1`, and items count from 0. The plain `1` gets no
  // entry.
  auto read = read_value(R"({"a/b":[1, 0.10000000000000000001], "c~":{"d":1e999}})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->spellings, (value::SpellingTable{{"/a~1b/1", "0.10000000000000000001"}, {"/c~0/d", "1e999"}}));
}

TEST(JsonReader, DuplicateKeysKeepFirstPositionAndLastValue) {
  auto read = read_value(R"({"a":1,"b":2,"a":{"x":[true]}})");
  ASSERT_TRUE(read);
  EXPECT_EQ(value::to_compact_json(read->value), R"({"a":{"x":[true]},"b":2})");
  EXPECT_EQ(read->duplicates, (std::vector<DuplicateKey>{{"$.a", "1"}}));

  // The replaced value takes its spelling with it, and its record in `duplicates` shows the
  // double's own digits, `1.1`, not the longer run from the source.
  read = read_value(R"({"a":{"x":1.10000000000000000001},"a":3})");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->spellings.empty());
  EXPECT_EQ(read->duplicates, (std::vector<DuplicateKey>{{"$.a", R"({"x":1.1})"}}));

  read = read_value(R"({"\u0061":1,"a":2,"a b":[{"c":0,"c":1}]})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->duplicates, (std::vector<DuplicateKey>{{"$.a", "1"}, {"$[\"a b\"][0].c", "0"}}));
}

// Names of one length that differ in a single byte, wherever it stands, are told apart; the same
// name again is a duplicate, whatever its length.
TEST(JsonReader, RepeatedNamesOfEveryShortLengthAreFound) {
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      const std::string name(length, 'n');
      std::string other = name;
      other[at] = 'o';
      const std::string text = "{\"" + name + "\":1,\"" + other + "\":2,\"" + name + "\":3}";
      const auto read = read_document(text);
      ASSERT_TRUE(read) << text;
      EXPECT_EQ(read->document.root().size(), 2U) << text;
      ASSERT_EQ(read->duplicates.size(), 1U) << text;
      // The value 1 shows that the third member matched the first; a match with the other name
      // would have recorded 2.
      EXPECT_EQ(read->duplicates[0].replaced, "1") << text;
    }
  }
}

// Twenty names stay within `scan_limit`, so repeats are found by scanning the gathered members. Of
// the 20 spellings, those of `k3` and `k19` are dropped, and only the new `k19` value adds one, as
// 5 is an integer: 20 - 2 + 1 = 19.
TEST(JsonReader, DuplicateInALargeObjectReplacesOnlyThatMembersSpellings) {
  std::string text = "{";
  for (int i = 0; i < 20; ++i) text += "\"k" + std::to_string(i) + "\":0.1000000000000000000" + std::to_string(i + 1) + ",";
  text += "\"k3\":5,\"k19\":0.30000000000000001}";
  auto read = read_value(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->value.as_object().size(), 20u);
  EXPECT_EQ(read->duplicates.size(), 2u);
  ASSERT_EQ(read->spellings.size(), 19u);
  for (const auto& s : read->spellings) EXPECT_NE(s.pointer, "/k3");
  // Spellings keep reading order, so the replacement comes last although `k19` keeps its place in
  // the object.
  EXPECT_EQ(read->spellings.back(), (NumberSpelling{"/k19", "0.30000000000000001"}));
}

TEST(JsonReader, ReadsIntoAnArenaTreeWithSpellingsOnTheNodes) {
  std::string text = "{";
  // Forty names pass the scan limit. In the arena reader the index is filled with the first 33
  // when the 34th name arrives, and later ones join singly, so repeating 7 and 39 tests both ways
  // in. The escapes force decoding into a reused buffer, so the index must hold the stored names.
  for (int i = 0; i < 40; ++i) text += "\"k\\u00e9" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("k\u00e97":{"x":0.10000000000000000001,"s":"a\tb"},"k\u00e939":"last"})";
  auto read = read_document(text);
  ASSERT_TRUE(read);
  const value::Node& root = read->document.root();
  ASSERT_EQ(root.size(), 40u);
  EXPECT_EQ(root.fields()[7].name(), "k\u00e97");
  EXPECT_EQ(root.fields()[7].value.get("x")->spelling(), "0.10000000000000000001");
  EXPECT_EQ(root.fields()[7].value.get("s")->as_string(), "a\tb");
  EXPECT_EQ(root.fields()[39].value.as_string(), "last");
  EXPECT_EQ(read->duplicates, (std::vector<DuplicateKey>{{"$[\"k\u00e97\"]", "7"}, {"$[\"k\u00e939\"]", "39"}}));
  const auto heap = read_value(text);
  ASSERT_TRUE(heap);
  EXPECT_EQ(heap->spellings, (value::SpellingTable{{"/k\u00e97/x", "0.10000000000000000001"}}));
  // Both readers must agree on the tree, the duplicates and the spellings, which the arena keeps
  // on its nodes and `spellings_of` collects.
  for (std::string_view agreeing : {R"({"a":[1,{"b":null}],"a":{"c":-0.0},"d":"\u00e9\n"})", "[1e999, 1.5, true]", "[]"}) {
    auto document = read_document(agreeing);
    auto tree = read_value(agreeing);
    ASSERT_TRUE(document && tree) << agreeing;
    EXPECT_EQ(value::to_compact_json(value::to_value(document->document.root())), value::to_compact_json(tree->value));
    EXPECT_EQ(document->duplicates, tree->duplicates);
    EXPECT_EQ(value::spellings_of(document->document.root()), tree->spellings);
  }
  // A repeated name's value stands at the first place, its spelling where it was read.
  const auto repeated = read_value(R"({"a":1,"b":1.00000000000000000001,"a":2.00000000000000000001})");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->spellings,
            (value::SpellingTable{{"/b", "1.00000000000000000001"}, {"/a", "2.00000000000000000001"}}));
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonReader, NestingLimit) {
  // Depths count from 0, so 500 nested arrays use depths 0 to 499 and the 501st is refused.
  EXPECT_TRUE(read_value(nested(500)));
  auto deep = read_value(nested(501));
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().too_deep());
  std::string objects;
  for (int i = 0; i < 501; ++i) objects += "{\"a\":";
  objects += "1" + std::string(501, '}');
  const auto deep_objects = read_value(objects);
  ASSERT_FALSE(deep_objects);
  EXPECT_TRUE(deep_objects.error().too_deep());
}

TEST(JsonDocument, DropsByteOrderMarkAndNamesTheSide) {
  auto read = parse_noting_leniency("\xEF\xBB\xBF{\"a\":1}", "Left");
  ASSERT_TRUE(read);
  EXPECT_EQ(value::to_compact_json(read->document.root()), "{\"a\":1}");

  auto deep = parse_noting_leniency(nested(501), "Left");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().kind(), errors::AppError::Kind::ComparisonIncomplete);
  EXPECT_EQ(deep.error().text(), "The left JSON is nested more than 500 levels deep, which is not supported");

  // The mark is left out of the column: the fault is at byte 5 of the text after it, hence column
  // 6.
  auto bad = parse_noting_leniency("\xEF\xBB\xBF{\"a\" 1}", "Right");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), errors::AppError::Kind::InvalidJson);
  EXPECT_EQ(bad.error().text(), "Right JSON: a colon (:) should follow the name at line 1, column 6");
}

// Strict reading turns down comments and trailing commas but still accepts a repeated name, whose
// last value wins.
TEST(JsonDocument, StrictReadingRefusesJsonc) {
  EXPECT_FALSE(read_strict("[1,]"));
  EXPECT_FALSE(read_strict("// c\n1"));
  EXPECT_FALSE(read_strict("[1"));
  auto read = read_strict(R"({"a":1,"a":2})");
  ASSERT_TRUE(read);
  EXPECT_EQ(value::to_compact_json(read->value), R"({"a":2})");
}

// The reader calls itself for each nested container, so the depth limit is what bounds the stack
// here. The braces need only fail: they never offer the name a member must start with.
TEST(JsonReader, DeepTextOfAnyShapeNeverCrashes) {
  std::string text(100000, '[');
  const auto read = read_value(text);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().too_deep());
  EXPECT_FALSE(parse_noting_leniency(std::string(100000, '{'), "Left"));
}

}  // namespace
}  // namespace quorvel::comparison::json::syntax
