/*
 * Pins down what preset_rule returns for six built-in ids and the exact message it gives for ids
 * it does not know.
 */
#include "dispatch/batch/preset_rule.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::batch {
namespace {

TEST(PresetRule, EnabledTextRuleCarryingItsId) {
  for (const char* id : {"iso-timestamp", "log-timestamp", "uuid", "hex-address", "long-number", "duration"}) {
    const auto rule = preset_rule(id);
    ASSERT_TRUE(rule) << id;
    EXPECT_EQ(rule->kind, domain::TextIgnoreRuleKind::Text);
    EXPECT_TRUE(rule->enabled);
    EXPECT_EQ(rule->preset, id);
    EXPECT_FALSE(rule->pattern.empty());
  }
  // Two patterns are compared in full; the others only have to be non-empty.
  EXPECT_EQ(preset_rule("uuid")->pattern,
            R"(\b[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\b)");
  EXPECT_EQ(preset_rule("duration")->pattern, "\\b(?:\\d+(?:\\.\\d+)?(?:ns|us|µs|μs|ms|min|h|m|s))+\\b");
}

TEST(PresetRule, UnknownIdsAreListedAgainstTheSix) {
  // Ids are matched exactly: other letter case, an empty id and a trailing space must each fail,
  // and the message must quote the id with that space kept.
  for (const char* id : {"UUID", "", "uuid "}) {
    const auto rule = preset_rule(id);
    ASSERT_FALSE(rule) << id;
    EXPECT_EQ(rule.error(), "Unknown ignore preset \"" + std::string(id) +
                                "\"; the presets are iso-timestamp, log-timestamp, uuid, hex-address, long-number, "
                                "duration");
  }
}

}  // namespace
}  // namespace quorvel::comparison::batch
