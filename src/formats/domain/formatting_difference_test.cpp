/*
 * Checks the exact compact JSON of a passage, so key order counts as well as content.
 */
#include "formats/domain/formatting_difference.hpp"

#include <gtest/gtest.h>

#include "base/value/json_writer.hpp"

namespace quorvel::domain {
namespace {

TEST(FormattedPassageValue, TextOnlyWhenPresentThenChanges) {
  EXPECT_EQ(value::to_compact_json(to_value(FormattedPassage{"world", {"made bold"}})),
            R"({"text":"world","changes":["made bold"]})");
  EXPECT_EQ(value::to_compact_json(to_value(FormattedPassage{std::nullopt, {"made bold", "underlined"}})),
            R"({"changes":["made bold","underlined"]})");
  // An empty list of changes still writes its key as [], whereas an unset text drops its key.
  EXPECT_EQ(value::to_compact_json(to_value(FormattedPassage{"x", {}})), R"({"text":"x","changes":[]})");
}

}  // namespace
}  // namespace quorvel::domain
