/*
 * Checks the passes that look at YAML text or nodes around the parse: flow nesting, quoted merge
 * keys and numbers beyond the double range. The nesting pass is compared with a plain byte-by-byte
 * model on random texts, then pinned by hand-picked cases. The two node passes run on small trees
 * built by hand, where JSON Pointers tie a node to its rule or to the scalar styles read from the
 * text.
 */
#include "formats/yaml/pre_passes.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quorvel::comparison::yaml {
namespace {

// The pass byte by byte, as it was first written: the fast pass must agree with it.
bool flow_nesting_exceeds_bytewise(std::string_view text, std::size_t limit) {
  // Outside flow collections a bracket or quote opens something only after one of these; the
  // newline stands for the start of a line.
  const auto opener = [](char c) { return c == '\n' || c == ',' || c == '-' || c == ':' || c == '?'; };
  std::size_t depth = 0;
  char previous = '\n';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t') continue;
    if (c == '\n' || c == '\r') {
      // Only outside brackets does a line break count as an opener: in "]]]]\n[[[" the second line
      // therefore reaches depth 3.
      if (depth == 0) previous = '\n';
      continue;
    }
    // A # inside a word starts no comment, so "[a#[[" reaches depth 3 while "[a #[[" stays at 1.
    if (c == '#' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\n' || text[i - 1] == '\r')) {
      while (i + 1 < text.size() && text[i + 1] != '\n' && text[i + 1] != '\r') ++i;
      continue;
    }
    if (c == '[' || c == '{') {
      if (depth > 0 || opener(previous)) {
        ++depth;
        if (depth > limit) return true;
      }
    } else if (c == ']' || c == '}') {
      // Stray closers at depth 0 are ignored, which keeps the unsigned depth from wrapping.
      if (depth > 0) --depth;
    } else if ((c == '\'' || c == '"') && (opener(previous) || previous == '[' || previous == '{')) {
      std::size_t j = i + 1;
      for (; j < text.size(); ++j) {
        if (c == '\'' && text[j] == '\'') {
          // A doubled single quote stands for one quote inside the scalar, as in 'it''s', and does
          // not close it.
          if (j + 1 < text.size() && text[j + 1] == '\'') {
            ++j;
            continue;
          }
          break;
        }
        if (c == '"' && text[j] == '\\') {
          ++j;
          continue;
        }
        if (c == '"' && text[j] == '"') break;
      }
      // An unclosed quote swallows the rest of the text; a backslash as last byte leaves j one
      // past the end, hence the clamp.
      i = j < text.size() ? j : text.size();
    }
    previous = c;
  }
  return false;
}

TEST(YamlPrePasses, FlowNestingAgreesWithTheBytewisePass) {
  // Brackets and quotes everywhere, and now and then among plain lines.
  constexpr std::string_view dense = " \t\n\r#[{]}'\",-:?a1\\";
  constexpr std::string_view sparse = "aaaaaaaaaaaaaaaa        \n\n\n\n::--,#[{]}'\"\r\t\\";
  // The fixed seed makes a failing text come back on every run.
  std::mt19937 random(90);
  // Limits of 0 to 4 are low enough for short random texts to fall on both sides.
  std::uniform_int_distribution<std::size_t> length(0, 80), pick(0, 1 << 20), limit(0, 4);
  for (std::size_t n = 0; n < 200'000; ++n) {
    const std::string_view alphabet = n % 2 == 0 ? dense : sparse;
    std::string text(length(random) * (n % 2 + 1), ' ');
    for (char& c : text) c = alphabet[pick(random) % alphabet.size()];
    const std::size_t most = limit(random);
    ASSERT_EQ(flow_nesting_exceeds(text, most), flow_nesting_exceeds_bytewise(text, most)) << text << " " << most;
  }
}

TEST(YamlPrePasses, FlowNestingIsCountedWithoutParsing) {
  // The limit itself is still allowed: 1000 brackets pass and the 1001st exceeds.
  EXPECT_TRUE(flow_nesting_exceeds(std::string(1001, '['), 1000));
  EXPECT_FALSE(flow_nesting_exceeds(std::string(1000, '['), 1000));
  EXPECT_TRUE(flow_nesting_exceeds(std::string(129, '{'), 128));
  const std::string three = "[[[";
  EXPECT_FALSE(flow_nesting_exceeds("'" + three + "'", 2));
  EXPECT_FALSE(flow_nesting_exceeds("\"" + three + "\"", 2));
  EXPECT_FALSE(flow_nesting_exceeds("a: 1 # " + three, 2));
  EXPECT_FALSE(flow_nesting_exceeds("a: a" + three, 2));
  EXPECT_TRUE(flow_nesting_exceeds("[a#[[", 2));
  EXPECT_FALSE(flow_nesting_exceeds("[a #[[", 2));
  EXPECT_TRUE(flow_nesting_exceeds("['it''s' , \"a\\\"b\", [[", 2));
  EXPECT_TRUE(flow_nesting_exceeds("]]]]\n[[[", 2));
  // A block scalar is not recognised, so brackets in its text count like others.
  EXPECT_TRUE(flow_nesting_exceeds("a: |\n  [[[\n", 2));
}

TEST(YamlPrePasses, OverflowingFloatTexts) {
  for (const char* text : {"1e400", "-1e400", "1.5E+309", "+1e400"}) EXPECT_TRUE(overflowing_float(text)) << text;
  // 1e308 still fits a double, whose largest value is about 1.8e308; the others are not
  // well-formed numbers with an exponent.
  for (const char* text : {"1e308", "1.2.3e400", "1e", "e400", ".e400", "", "abc"})
    EXPECT_FALSE(overflowing_float(text)) << text;
  EXPECT_TRUE(overflowing_float(std::string(310, '9')));
  EXPECT_FALSE(overflowing_float(std::string(309, '9')));
  EXPECT_TRUE(overflowing_float("-" + std::string(309, '9')));
}

TEST(YamlPrePasses, QuotedMergeKeysAreSetAsideAndBack) {
  Node doc = Node::mapping({Node::string("<<"), Node::from_unsigned(1), Node::string("m"),
                            Node::mapping({Node::string("<<"), Node::from_unsigned(2)})});
  // The rule gets the pointer of the mapping that holds the key, so "/m" renames the inner "<<"
  // and leaves the root's.
  set_quoted_merge_keys_aside(doc, "", [](const std::string& pointer) { return pointer == "/m"; });
  EXPECT_EQ(doc.key(0).text, "<<");
  EXPECT_EQ(doc.value(1).key(0).text, merge_key_marker);
  set_quoted_merge_keys_aside(doc, "", [](const std::string&) { return false; });
  EXPECT_EQ(doc.value(1).key(0).text, "<<");
}

TEST(YamlPrePasses, PlainOverflowingFloatsBecomeExactNumbers) {
  const std::string text = "a: 1e400\nb: '1e400'\nc: !t 1e400\n";
  Node doc = Node::mapping({Node::string("a"), Node::string("1e400"), Node::string("b"), Node::string("1e400"),
                            Node::string("c"), Node::tagged("t", Node::string("1e400"))});
  ASSERT_TRUE(has_overflowing_text(doc));
  // The styles come from the text and the nodes are built by hand, so both must describe the same
  // document: index 0, with the root at the empty pointer.
  mark_overflowing_floats(doc, ScalarStyles::read(text, overflowing_float), 0, "");
  EXPECT_EQ(doc.value(0), exact_number("1e400"));
  EXPECT_EQ(doc.value(1), Node::string("1e400"));
  EXPECT_EQ(doc.value(2), Node::tagged("t", Node::string("1e400")));
}

}  // namespace
}  // namespace quorvel::comparison::yaml
