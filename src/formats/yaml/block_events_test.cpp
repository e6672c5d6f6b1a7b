#include "formats/yaml/block_events.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/yaml/events.hpp"

namespace quorvel::comparison::yaml {
namespace {

// One event as text: its kind, style and texts.
std::string shown(const EventView& e) {
  return std::to_string(static_cast<int>(e.type)) + "/" + std::to_string(static_cast<int>(e.style)) + "/" +
         std::string(e.anchor) + "/" + std::string(e.tag) + "/" + std::string(e.value);
}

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
  const auto block = block_events(text);
  ASSERT_TRUE(block) << text;
  const auto libyaml = libyaml_events(text);
  ASSERT_TRUE(libyaml) << text;
  EXPECT_EQ(*block, *libyaml) << text;
}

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
    if (std::string_view(text).find("''") != std::string_view::npos || std::string_view(text).starts_with("- -")) {
      EXPECT_FALSE(block_events(text)) << text;
      continue;
    }
    read_alike(text);
  }
}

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
       }) {
    EXPECT_FALSE(block_events(text)) << text;
  }
}

TEST(BlockEvents, GivesTheStreamsEndOnceMore) {
  BlockEventReader reader("a: 1\n");
  std::optional<EventView> e;
  while ((e = reader.next_view()) && e->type != Event::Type::StreamEnd) {
  }
  ASSERT_TRUE(e);
  const auto again = reader.next_view();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->type, Event::Type::StreamEnd);
  EXPECT_FALSE(reader.declined());
}

}  // namespace
}  // namespace quorvel::comparison::yaml
