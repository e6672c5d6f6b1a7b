/*
 * Tests reading a YAML text into a JSON-like tree together with its warnings, number spellings and
 * flags. Most tests go through read_stream; some call read_side_directly and
 * read_side_through_nodes to hold the two ways of reading against each other. The helpers json_of
 * and error_of reduce a reading to one string, the compact JSON or the error sentence. Several
 * tests read the same text for a comparison and for a patch, because a patch is stricter about
 * repeated keys and also reports what JSON cannot hold.
 */
#include "formats/yaml/reading.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "formats/yaml/building.hpp"
#include "formats/yaml/internal/roads.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::yaml {
namespace {

// A failed reading is recorded as a test failure and gives an empty string, which no JSON value
// prints as, so the calling test can go on without touching a missing result.
std::string json_of(std::string_view text) {
  auto read = read_stream(text, "Left");
  EXPECT_TRUE(read) << (read ? "" : read.error().describe());
  return read ? value::to_compact_json(read->compared.value.root()) : std::string();
}

// InvalidYaml errors are compared by text() and other kinds, such as the nesting and alias limits,
// by message(). An unexpected success records a failure and returns an empty string.
std::string error_of(std::string_view text, std::string_view label = "Left") {
  auto read = read_stream(text, label);
  EXPECT_FALSE(read) << text;
  if (read) return std::string();
  return read.error().kind() == errors::AppError::Kind::InvalidYaml ? read.error().text() : read.error().message();
}

// A comment alone makes no document and is an error, while a bare --- opens a document whose value
// is null. Two documents become one array in stream order.
TEST(YamlReading, StreamsWithoutDocumentsAndMarkersAlone) {
  EXPECT_EQ(error_of(""), "Left YAML does not contain a document");
  EXPECT_EQ(error_of("# only a comment\n"), "Left YAML does not contain a document");
  EXPECT_EQ(json_of("---\n"), "null");
  // The byte order mark must not become part of the first key, which has to read as a.
  EXPECT_EQ(json_of("\xEF\xBB\xBF" "a: 1\n"), R"({"a":1})");
  auto two = read_stream("a\n---\nb\n", "Left");
  ASSERT_TRUE(two);
  EXPECT_TRUE(two->multiple_documents);
  EXPECT_EQ(value::to_compact_json(two->compared.value.root()), R"(["a","b"])");
}

TEST(YamlReading, AnAliasRecordedOnItsAnchorsTapeIsFreed) {
  // An anchor defined again inside the anchored mapping it stands in, and named there: the alias
  // is recorded on the tape that holds its anchor (the sanitizer build finds what is not freed).
  const auto nodes = read_side_through_nodes("a: &b {x: &b 2, y: *b}\nc: *b\n", "Left");
  // Inside the mapping, *b names the inner anchor, so y is 2; once the mapping has closed, *b
  // names the whole mapping, so c repeats it.
  ASSERT_TRUE(nodes);
  EXPECT_EQ(value::to_compact_json(nodes->compared.value.root()), R"({"a":{"x":2,"y":2},"c":{"x":2,"y":2}})");
  const std::string broken =
      "base: &b {xba* arwed atse: &b 2\nl!!b*b, *b {\xEF\xBB\xBF"
      "1}\nm:\n  <<: *b\n  \"<<: 1}\nm:ursion limit -  xceeded/1: ur";
  // Only the refusal is checked; the text matters because reading stops while anchors and aliases
  // are still being recorded.
  EXPECT_FALSE(read_stream(broken, "Left"));
}

// Both ways of reading are tried. With 200,000 documents the limit of 512 bytes each allows
// 102,400,000 bytes in all, so a tree that reserved a 4096-byte page per document would exceed it
// eight times over.
TEST(YamlReading, ManyDocumentsCostEachAboutTheSame) {
  constexpr std::size_t documents = 200'000;
  std::string text;
  for (std::size_t i = 0; i < documents; ++i) text += "--- 1\n";
  for (const auto& read : {read_stream(text, "Left"), read_side_through_nodes(text, "Left", Purpose::Comparison)}) {
    ASSERT_TRUE(read) << read.error().describe();
    const value::Node& root = read->compared.value.root();
    ASSERT_EQ(root.size(), documents);
    EXPECT_EQ(value::to_compact_json(root.items().back()), "1");
    // A one-value document keeps a small block, not a page.
    EXPECT_LT(read->compared.value.reserved(), documents * 512);
  }
}

TEST(YamlReading, NestingLimits) {
  // The brackets are never closed, yet the depth is what gets reported: the limit stops the
  // reading before the end of the text is reached.
  EXPECT_EQ(error_of(std::string(1001, '[')), "The left YAML is nested more than 128 levels deep, which is not supported");
  EXPECT_EQ(error_of(std::string(1000, '[') + std::string(1000, ']'), "Right"),
            "The right YAML is nested more than 128 levels deep, which is not supported");
  // Line i is indented by i spaces, so depth 3 gives k:, then k: one space in, then k: two spaces
  // in, each mapping being the value of the key above it.
  auto block = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += std::string(i, ' ') + "k:\n";
    return text;
  };
  // The limit is inclusive: 128 nested mappings read and 129 are refused.
  EXPECT_NE(json_of(block(128)), "");
  EXPECT_EQ(error_of(block(129)), "The left YAML is nested more than 128 levels deep, which is not supported");
}

// a0 holds ten scalars and each later list names the one before it ten times, so a1 stands for 100
// scalars and a8 for 10^9. The text itself stays tiny, so only a limit on the expansion can stop
// it.
TEST(YamlReading, ExponentialAliasesAreRefused) {
  std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; ++i) {
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j) text += (j ? ", *a" : "*a") + std::to_string(i - 1);
    text += "]\n";
  }
  EXPECT_EQ(error_of(text), "The left YAML repeats its aliases more often than is supported");
}

TEST(YamlReading, MergeKeys) {
  // A key written in the mapping itself beats a merged one even when it comes after the merge: y
  // is 3, not 2. The merged x is placed after the mapping's own keys.
  EXPECT_EQ(json_of("b: &b {x: 1, y: 2}\nm:\n  a: 0\n  <<: *b\n  y: 3\n"),
            R"({"b":{"x":1,"y":2},"m":{"a":0,"y":3,"x":1}})");
  // In a list of mappings the earlier one wins, so x comes from *b as 1 and only z is taken from
  // *c.
  EXPECT_EQ(json_of("b: &b {x: 1}\nc: &c {x: 2, z: 3}\nm:\n  <<: [*b, *c]\n"),
            R"({"b":{"x":1},"c":{"x":2,"z":3},"m":{"x":1,"z":3}})");
  // A quoted '<<' is an ordinary key and keeps its value; only the plain << merges.
  EXPECT_EQ(json_of("b: &b {x: 1}\nq:\n  '<<': *b\nm:\n  <<: *b\n"), R"({"b":{"x":1},"q":{"<<":{"x":1}},"m":{"x":1}})");
  EXPECT_EQ(error_of("m:\n  <<: 1\n"),
            "Left YAML: expected a mapping or list of mappings for merging, but found a scalar");
}

TEST(YamlReading, LongNumbersKeepTheirSpellings) {
  auto read = read_stream("a: 0.10000000000000001\nb: 0.1\nc: 12e100\nd: 1e400\ne: '1e400'\n", "Left");
  ASSERT_TRUE(read);
  // Only /a and /d need their text. The double says enough for 0.1 and 12e100, and the quoted
  // 1e400 is a string, not a number.
  const value::SpellingTable expected{{"/a", "0.10000000000000001"}, {"/d", "1e400"}};
  EXPECT_EQ(read->compared.spellings, expected);
  EXPECT_EQ(value::to_compact_json(read->compared.value.root().get("e")[0]), "\"1e400\"");
  // A repeated key anywhere: no second reading, the number compares as a double.
  auto repeated = read_stream("a: 0.10000000000000001\nx: 1\nx: 2\n", "Left");
  ASSERT_TRUE(repeated);
  EXPECT_TRUE(repeated->compared.spellings.empty());
  // long_numbers looks at the raw text and may say yes for a number that ends up without a kept
  // spelling, as 12e100 does above. Without an exponent, 15 digits are not long and 19 are.
  EXPECT_TRUE(long_numbers("12e100"));
  EXPECT_FALSE(long_numbers("0.1 1.5 123456789012345"));
  EXPECT_TRUE(long_numbers("1234567890123456789"));
  // Runs of eight bytes without a digit are passed over whole, wherever the digits begin.
  for (std::size_t lead = 0; lead < 20; ++lead) {
    // Leads from 0 to 19 put the first digit at every offset within a run of eight bytes, and
    // behind one and two whole runs.
    EXPECT_TRUE(long_numbers(std::string(lead, 'x') + "1234567890123456789 abcdefgh")) << lead;
    // The characters / and : stand directly before 0 and after 9 in ASCII, so a digit test that is
    // off by one would take them for digits.
    EXPECT_FALSE(long_numbers(std::string(lead, 'x') + "123456789012345 abcdefgh/:;")) << lead;
    EXPECT_TRUE(long_numbers(std::string(lead, ' ') + "abcdefgh 1e400")) << lead;
  }
}

TEST(YamlReading, RepeatedKeysAreWarningsOnlyForComparisons) {
  auto read = read_stream("a: 1\na: 2\n", "Right");
  ASSERT_TRUE(read);
  // For a comparison the repeated key gives one warning and the last value counts; the same text
  // read for a patch below is refused.
  ASSERT_EQ(read->compared.warnings.size(), 1u);
  EXPECT_EQ(read->compared.warnings[0].message, "Right YAML repeats the key a in a mapping; the last value is used");
  EXPECT_EQ(read->compared.warnings[0].key, std::string("a") + '\0' + "1");
  // The flag must be false after the accepted reading and, further down, after the refused one, so
  // that one reading does not affect the next.
  EXPECT_FALSE(DUPLICATE_KEYS);
  auto refused = read_stream("a: 1\na: 2\n", "Right", Purpose::Patch);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Right YAML: duplicate entry with key a");
  EXPECT_FALSE(DUPLICATE_KEYS);
}

// A patch addresses the stream as JSON: the first thing JSON cannot hold, by its path.
TEST(YamlReading, ForAPatchWhatJsonCannotHold) {
  // Each fragment names the place by a path from $. In a stream of several documents the path
  // starts with the document's index, so the second document's key b is $[1].b. The integer key 1
  // and the quoted '1' differ in YAML but would be one key in JSON.
  const struct {
    std::string_view text;
    std::optional<std::string_view> fragment;
  } cases[] = {
      {"a: [1, .inf]\n", "has the number .inf at $.a[1], which JSON cannot hold"},
      {"a: 1\n---\nb: !t x\n", "has the tag !t at $[1].b, which a JSON patch cannot carry"},
      {"[1]: x\n", "has a mapping, sequence, or tagged value as a key at $, which JSON cannot hold"},
      {"1: x\n'1': y\n", "has keys at $ that read as the same text, which JSON cannot hold apart"},
      {"a: &x 1\nb: *x\nc: 1e400\n", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = read_stream(c.text, "Left", Purpose::Patch);
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(read->json_incompatibility, c.fragment) << c.text;
    // Only a text that JSON can hold is compared further: its patch reading must give the same
    // tree and spellings as its comparison reading. That one text has an anchor, which the last
    // check of the loop relies on.
    if (c.fragment) continue;
    auto compared = read_stream(c.text, "Left");
    ASSERT_TRUE(compared) << c.text;
    EXPECT_EQ(value::to_compact_json(read->compared.value.root()), value::to_compact_json(compared->compared.value.root()));
    EXPECT_EQ(read->compared.spellings, compared->compared.spellings) << c.text;
    EXPECT_TRUE(read->anchors_or_aliases);
  }
}

TEST(YamlReading, AnchorsAreNoted) {
  auto read = read_stream("a: &x 1\nb: *x\n", "Left");
  ASSERT_TRUE(read);
  // The anchor and its alias together give a single warning, not one each.
  ASSERT_EQ(read->compared.warnings.size(), 1u);
  EXPECT_EQ(read->compared.warnings[0].message,
            "Left YAML anchors and aliases are resolved during parsing; formatting details are not preserved");
}

// A long scalar repeated through nested aliases: few nodes, but each use a new copy of its text.
std::string repeated_scalar(std::size_t scalar_bytes, int levels) {
  // The scalar s is written once; l0 then names it 8 times, l1 names l0 8 times, and so on, so the
  // last of n levels stands for 8^n copies. With 3 levels that is l2 with 512 copies.
  std::string text = "s: &s \"" + std::string(scalar_bytes, 'x') + "\"\n";
  std::string previous = "s";
  for (int i = 0; i < levels; ++i) {
    const std::string name = "l" + std::to_string(i);
    text += name + ": &" + name + " [";
    for (int j = 0; j < 8; ++j) text += (j ? ", *" : "*") + previous;
    text += "]\n";
    previous = name;
  }
  return text;
}

TEST(YamlReading, RepeatedLongScalarsAreRefusedByTheirBytes) {
  // 8^4 copies of 1 MB: a few thousand nodes, 4 GB of text.
  EXPECT_EQ(error_of(repeated_scalar(1 << 20, 4)), "The left YAML repeats its aliases more often than is supported");
  // Five levels make 8^5 = 32,768 copies of 10,000 bytes, about 328 MB, so a shorter scalar is
  // refused too once it is repeated often enough.
  EXPECT_EQ(error_of(repeated_scalar(10'000, 5)), "The left YAML repeats its aliases more often than is supported");
  // The same shape within the budget reads.
  auto read = read_stream(repeated_scalar(1'000, 3), "Left");
  ASSERT_TRUE(read);
  // The path 7, 7, 7 leads to the last of the 512 copies, which must be complete.
  EXPECT_EQ(read->compared.value.root().get("l2")->items()[7].items()[7].items()[7].as_string(), std::string(1'000, 'x'));
}

// read_side_directly may decline a text, and the flag of each case says whether it should. What it
// declines here includes tags, keys that are not strings, infinities, repeated keys, a quoted '<<'
// and an unknown alias.
TEST(YamlReading, StraightIntoTheTreeAsThroughNodes) {
  struct Case {
    std::string_view text;
    bool straight;
  };
  const Case cases[] = {
      {"a: 1\nb: [x, 2.5, true, ~, -3]\n", true},
      {"a\n---\nb: {c: 1}\n", true},
      {"\xEF\xBB\xBF&x a: *x\n", true},
      {"d: &d {x: 1, y: 0.10000000000000001}\nm:\n  a: 0\n  <<: *d\n  y: 3\nn: {<<: [*d, {z: 1e400x, w: 12e100}], q: 1}\n",
       true},
      {"a: &a {p: 0.10000000000000001}\nb: [*a, *a, {<<: *a}]\nc: 18446744073709551616\n", true},
      {"a: &a [1, 2]\n---\nb: &a {c: 3}\nd: *a\n", true},
      {"b: &b {x: 1}\nm: {<<: *b, <<: *b}\n", false},
      {"a: !t 1\n", false},
      {"1: a\n", false},
      {"a: .inf\n", false},
      {"a: 1\na: 2\n", false},
      {"a: 0.10000000000000001\nb: 1e400\n", false},
      {"q: {'<<': 1}\n", false},
      {"m: {<<: 1}\n", false},
      {"a: *x\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const auto straight = read_side_directly(c.text, "Left");
    EXPECT_EQ(straight.has_value(), c.straight) << c.text;
    // A declined text has nothing to compare, and some of these, such as the unknown alias, are
    // not valid at all.
    if (!straight) continue;
    const auto through = read_side_through_nodes(c.text, "Left");
    ASSERT_TRUE(through) << c.text;
    // For a text it accepts, the direct reading must match the one through nodes in tree,
    // warnings, spellings and flags; otherwise the result would depend on which way was taken.
    EXPECT_EQ(value::to_compact_json(straight->compared.value.root()),
              value::to_compact_json(through->compared.value.root()))
        << c.text;
    EXPECT_EQ(straight->compared.warnings, through->compared.warnings) << c.text;
    EXPECT_EQ(straight->compared.spellings, through->compared.spellings) << c.text;
    EXPECT_EQ(straight->multiple_documents, through->multiple_documents) << c.text;
    EXPECT_EQ(straight->anchors_or_aliases, through->anchors_or_aliases) << c.text;
    const auto for_patch = read_side_through_nodes(c.text, "Left", Purpose::Patch);
    ASSERT_TRUE(for_patch) << c.text;
    // What is read directly must also be free of anything JSON cannot hold, so the patch reading
    // has to agree with it as well.
    EXPECT_FALSE(for_patch->json_incompatibility) << c.text;
    EXPECT_EQ(value::to_compact_json(straight->compared.value.root()),
              value::to_compact_json(for_patch->compared.value.root()))
        << c.text;
    EXPECT_EQ(straight->compared.spellings, for_patch->compared.spellings) << c.text;
  }
}

}  // namespace
}  // namespace quorvel::comparison::yaml
