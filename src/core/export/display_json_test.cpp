/*
 * Compares display_json with expected texts for two strings' worth of quoting, a boolean, null and
 * an object.
 */
#include "core/export/display_json.hpp"

#include <gtest/gtest.h>

namespace quorvel::export_ {
namespace {

TEST(DisplayJson, StringsAsTheyAreOtherValuesCompact) {
  value::Object object;
  // Pushed before a, so the expected text proves stored order rather than sorted order.
  object.push("b", value::Value(1));
  object.push("a", value::Value("x \"y\""));
  const std::pair<value::Value, std::string> cases[] = {
      {value::Value("a \"b\"\n"), "a \"b\"\n"},
      {value::Value(true), "true"},
      {value::Value(), "null"},
      {value::Value(std::move(object)), R"({"b":1,"a":"x \"y\""})"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(display_json(v), text);
}

}  // namespace
}  // namespace quorvel::export_
