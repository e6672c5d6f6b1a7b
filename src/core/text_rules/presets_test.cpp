/*
 * Checks the preset table in two ways: its ids, order and texts as data, and its patterns by
 * running them over sample lines. The patterns go through the same build and push_matches calls
 * that the text rules use, so a pattern the regex engine rejects shows up here.
 */
#include "core/text_rules/presets.hpp"

#include <gtest/gtest.h>

#include "core/text_rules/patterns.hpp"
#include "core/text_rules/text_rules.hpp"

namespace quorvel::comparison::text_rules {
namespace {

// Turns the byte ranges of the matches, whose ends are exclusive, into copies of the matched text.
// The pattern must compile, as the result of build is used without a check.
std::vector<std::string> matched_texts(const IgnorePreset& preset, std::string_view line) {
  std::vector<ByteRange> ranges;
  build(preset.pattern)->push_matches(line, ranges);
  std::vector<std::string> out;
  for (const ByteRange& r : ranges) out.emplace_back(line.substr(r.start, r.end - r.start));
  return out;
}

TEST(Presets, LookUpByExactId) {
  ASSERT_EQ(presets().size(), 6u);
  std::vector<std::string_view> ids;
  for (const IgnorePreset& p : presets()) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<std::string_view>{"iso-timestamp", "log-timestamp", "uuid", "hex-address",
                                                "long-number", "duration"}));
  EXPECT_FALSE(preset("UUID"));
  ASSERT_TRUE(preset("uuid"));
  EXPECT_EQ(preset("uuid")->label, "UUIDs and GUIDs");
  EXPECT_EQ(preset("duration")->description, "Such as 123ms, 1.5s, 250\u00B5s, or 2m30s");
  // Each preset has to pass the check that user rules go through, or a comparison using it would
  // be refused.
  for (const IgnorePreset& p : presets()) {
    EXPECT_EQ(rule_problem(p.pattern, p.kind), std::nullopt) << p.id;
    EXPECT_EQ(p.kind, domain::TextIgnoreRuleKind::Text);
  }
}

TEST(Presets, MatchWhatTheyDescribe) {
  EXPECT_EQ(matched_texts(*preset("iso-timestamp"), "at 2026-10-12T10:00:01Z and 2026-10-12 10:00:01.250+02:00."),
            (std::vector<std::string>{"2026-10-12T10:00:01Z", "2026-10-12 10:00:01.250+02:00"}));
  // A one-digit day is padded with a space, so "Oct  2" has two spaces; the pattern takes a space
  // or a digit in that place.
  EXPECT_EQ(matched_texts(*preset("log-timestamp"), "[12/Oct/2026:10:00:01 +0000] Oct  2 10:00:01 host"),
            (std::vector<std::string>{"12/Oct/2026:10:00:01 +0000", "Oct  2 10:00:01"}));
  EXPECT_EQ(matched_texts(*preset("uuid"), "id 123e4567-e89b-12d3-a456-426614174000!"),
            (std::vector<std::string>{"123e4567-e89b-12d3-a456-426614174000"}));
  // 0x1234 has 4 hexadecimal digits, below the minimum of 6.
  EXPECT_EQ(matched_texts(*preset("hex-address"), "at 0x7ffd5e8c3a10 not 0x1234"),
            (std::vector<std::string>{"0x7ffd5e8c3a10"}));
  EXPECT_EQ(matched_texts(*preset("long-number"), "1849302215 12345"), (std::vector<std::string>{"1849302215"}));
  // 2m30s comes out as one match because the number and unit group repeats.
  EXPECT_EQ(matched_texts(*preset("duration"), "took 123ms, 1.5s, 250\u00B5s, 7\u03BCs or 2m30s"),
            (std::vector<std::string>{"123ms", "1.5s", "250\u00B5s", "7\u03BCs", "2m30s"}));
}

}  // namespace
}  // namespace quorvel::comparison::text_rules
