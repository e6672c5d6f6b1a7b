/*
 * Checks the line-based reader against the libyaml-based one by writing both event streams as
 * strings and comparing them. Fixed texts cover what must be read and what must be declined, and
 * random texts search the border between the two. A text that is declined is fine in the random
 * test, but one that is read must give the same events. The last test covers calls after the end
 * of the stream.
 */
#include "formats/yaml/block_events.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "formats/yaml/events.hpp"

namespace quorvel::comparison::yaml {
namespace {

// One event as text: its kind, style and texts.
std::string shown(const EventView& e) {
  // Type and style go in as their enum numbers, so two events look alike only if kind, style,
  // anchor, tag and value all agree. Positions are left out of the comparison.
  return std::to_string(static_cast<int>(e.type)) + "/" + std::to_string(static_cast<int>(e.style)) + "/" +
         std::string(e.anchor) + "/" + std::string(e.tag) + "/" + std::string(e.value);
}

// Gives none when the reader fails before the stream's end, so a partial list is never compared.
std::optional<std::vector<std::string>> libyaml_events(std::string_view text) {
  EventReader reader(text);
  std::vector<std::string> out;
  while (true) {
    auto e = reader.next_view();
    if (!e) return std::nullopt;
    out.push_back(shown(*e));
    if (e->type == Event::Type::StreamEnd) return out;
  }
}

// The same loop over the other reader. None here means the text was declined, even if some events
// had been given before.
std::optional<std::vector<std::string>> block_events(std::string_view text) {
  BlockEventReader reader(text);
  std::vector<std::string> out;
  while (true) {
    auto e = reader.next_view();
    if (!e) return std::nullopt;
    out.push_back(shown(*e));
    if (e->type == Event::Type::StreamEnd) return out;
  }
}

// The block form reads the text, with libyaml's events.
void read_alike(std::string_view text) {
  // Both readers must get through the text before the lists are compared, since the comparison
  // dereferences them. The text is printed on failure because the cases share one loop.
  const auto block = block_events(text);
  ASSERT_TRUE(block) << text;
  const auto libyaml = libyaml_events(text);
  ASSERT_TRUE(libyaml) << text;
  EXPECT_EQ(*block, *libyaml) << text;
}

// Covers nesting, sequences at their key's indent, keys without values, comments, a missing last
// line feed and flow collections.
TEST(BlockEvents, ReadsTheBlockFormAsLibyamlDoes) {
  for (const char* text : {
           "a: 1\n",
           "a: 1",
           "a:\n",
           "a:\nb: 2\n",
           "a:\n  b: 2\n  c:\n    - x\n    - 'y'\n    - \"z\"\nd: e\n",
           "a:\n- x\n- y\nb: 1\n",
           "p:\n  a:\n  - x\n  - k: v\n    l: w\n  b: 1\n",
           "- a\n- b: 1\n  c: 2\n-   d: 3\n    e: 4\n- [1, 2]\n",
           "- a:\n- b\n",
           "- a:\n    b: 1\n",
           "key with spaces  : value with  spaces   \n",
           "a: b # comment\n# whole line\n  # indented comment\nc: d#not\n",
           "url: http://x:80/a\n/paths/{id}: 1\n$ref: '#/c/d'\n\"200\": ok\n'q' : 1\n",
           "a: -1\nb: -x\nc: .5\nd: ~\ne: 'it''s'x\n",
           "f: {type: integer, minimum: 1, format: int64}\n",
           "g: {a: {b: [c, d, {e: f}]}, 'h': \"i\", j: []}\n",
           "h: [ ]\ni: { }\nj: [a b, -1]\n",
           "a: it's \"fine\" here\n",
           "  a: 1\n  b: 2\n",
           "a:\n\n\n  b: 1\n\n",
           "a: x:y\nb: x :y\n",
           "-x: 1\n",
           "a: 1\n   \n",
           "- - a\n",
           "a: 'x' # c\n",
       }) {
    // Two of the texts lie just outside the form, the one with a doubled single quote and the one
    // with a sequence inside an entry, and these must be declined instead.
    if (std::string_view(text).find("''") != std::string_view::npos || std::string_view(text).starts_with("- -")) {
      EXPECT_FALSE(block_events(text)) << text;
      continue;
    }
    read_alike(text);
  }
}

// The last texts put a refused byte at different places of the eight-byte scan. The 0x01 is at
// offset 21 of a text of 24 bytes, inside the third whole word; the 0x7F is at offset 19 of 21
// bytes, in the tail that is read byte by byte.
TEST(BlockEvents, LeavesEveryOtherTextToLibyaml) {
  for (const char* text : {
           "",
           "# only a comment\n",
           "a: &x 1\nb: *x\n",
           "a: !t 1\n",
           "a: |\n  text\n",
           "a: >\n  text\n",
           "a: b\n  continued\n",
           "- a\n  continued\n",
           "a:\n  text on the next line\n",
           "? complex\n: key\n",
           "---\na: 1\n",
           "a: 1\n...\n",
           "%YAML 1.1\n---\na: 1\n",
           "a:\tb\n",
           "a: b\r\n",
           "a: caf\xC3\xA9\n",
           "a: \"esc\\n\"\n",
           "a: [b,\n  c]\n",
           "a: {b: c:d}\n",
           "a: [b, ]\n",
           "a: {b}\n",
           "a: b: c\n",
           "a: b:\n",
           "a:\n    b: 1\n  c: 2\n",
           "a: 1\n b: 2\n",
           "- a\nb: 1\n",
           "a: 1\n- b\n",
           "a: - b\n",
           "a: 'x' y\n",
           "a: 'x'#y\n",
           "plain\n",
           "-\n  a: 1\n",
           "a: @b\n",
           "a: `b\n",
           "a: %b\n",
           "abcdefghijklmnop: q\x7F\n",
           "a: bcdefghijklmnopqrs\x01t\n",
           "abcdefgh: ijklmnopqrstuvwx\n" "abcdefgh: ijklmnop\x80\n",
           "abcdefgh: ijklmnopqrstuvw\r\n",
       }) {
    // Only the decline is checked, not what libyaml makes of the text: some of these are valid
    // YAML and some are not.
    EXPECT_FALSE(block_events(text)) << text;
  }
}

// Texts of a few lines put together at random from pieces near the edges of the block form.
std::string random_text(std::mt19937& random) {
  static constexpr std::array<const char*, 30> keys = {
      "a", "b c", "'q'", "\"200\"", "a:b", "-k", "?k", "k ", "/p/{id}", "$ref", "<<", "k#x", "'a' ", "k #c",
      "[k]", "{k}", "k,l", "\"a\"b", "'a''b'", "-", "1", "~", ":k", "k\t", "&a k", "*a", "!t k", "k'", "k\"", "%k"};
  static constexpr std::array<const char*, 64> values = {
      "x", "x y", "-1", ".5", "a:b", "a: b", "'q'", "\"d\"", "'it''s'", "[a, b]", "{a: b}", "{a: [b, c]}",
      "[a, {b: c}]", "x #c", "x#c", "~", "", "&a x", "*a", "!t x", "|", ">", "@x", "%x", "?x", "? x", ":x", "-x",
      "- x", "[a,b]", "[ a , b ]", "{a:b}", "{ }", "[,]", "{a: }", "[a, b,]", "'a'b", "\"a\" # c", "[a, b", "{a: b",
      "x:", "x: ", "[a] b", "{'a': b}", "{\"a\": b}", "{\"a\":b}", "['a', \"b\"]", "[-1, -x]", "[- x]", "[a: b]",
      "{a: b, c}", "{? a}", "[a #b]", "x  ", "'a' :", "\"\\n\"", "'' ", "\"\"", "[[[]]]", "{a: {b: {c: d}}}", "x,y",
      "a]b", "a}b", "-"};
  // Both bounds of these distributions are included, hence the "- 1" on the array sizes.
  std::uniform_int_distribution<std::size_t> lines(1, 8), indent(0, 6), kind(0, 9), key(0, keys.size() - 1),
      value(0, values.size() - 1);
  std::string text;
  const std::size_t count = lines(random);
  for (std::size_t i = 0; i < count; ++i) {
    // Halving and doubling rounds the draw down to an even indent, so 5 gives 4, and one line in
    // ten gets a further space. Mostly even indents let lines nest by chance; the odd ones test
    // mismatched columns.
    std::string line(indent(random) / 2 * 2 + (kind(random) == 0 ? 1 : 0), ' ');
    // Draws 7, 8 and 9 all fall to the default, so about three lines in ten are a key with a value
    // on the same line, the commonest line of the form.
    switch (kind(random)) {
      case 0: line += std::string(keys[key(random)]) + ":"; break;
      case 1: line += "- " + std::string(values[value(random)]); break;
      case 2: line += "- " + std::string(keys[key(random)]) + ": " + values[value(random)]; break;
      case 3: line += "# note"; break;
      case 4: line += values[value(random)]; break;
      case 5: line += "-"; break;
      case 6: line += "- " + std::string(keys[key(random)]) + ":"; break;
      default: line += std::string(keys[key(random)]) + ": " + values[value(random)]; break;
    }
    text += line;
    // One text in ten ends without a line feed, which takes the reader's path for an unfinished
    // last line.
    if (i + 1 < count || kind(random) != 0) text += '\n';
  }
  return text;
}

TEST(BlockEvents, RandomTextsTheBlockFormReadsReadAlike) {
  // The fixed seed repeats the same run each time. The engine's numbers are set by the standard
  // but the distributions' results are not, so another standard library may produce other texts.
  std::mt19937 random(90);
  std::size_t read = 0;
  for (std::size_t i = 0; i < 200'000; ++i) {
    const std::string text = random_text(random);
    const auto block = block_events(text);
    // Declining is always allowed here, so a reader that declined everything would pass this loop;
    // the count of texts read guards against that.
    if (!block) continue;
    ++read;
    const auto libyaml = libyaml_events(text);
    ASSERT_TRUE(libyaml) << text;
    ASSERT_EQ(*block, *libyaml) << text;
  }
  // Enough of them lie inside the form for the comparison to say something.
  EXPECT_GT(read, 5'000u);
}

TEST(BlockEvents, GivesTheStreamsEndOnceMore) {
  BlockEventReader reader("a: 1\n");
  std::optional<EventView> e;
  while ((e = reader.next_view()) && e->type != Event::Type::StreamEnd) {
  }
  // The loop stops either at the stream's end or at none, and this tells the two apart.
  ASSERT_TRUE(e);
  // The first end came out of the queue along with the document's end; this call finds the queue
  // empty and has to make a new one.
  const auto again = reader.next_view();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->type, Event::Type::StreamEnd);
  EXPECT_FALSE(reader.declined());
}

}  // namespace
}  // namespace quorvel::comparison::yaml
