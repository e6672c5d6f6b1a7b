/*
 * Checks that each data rule reaches its own field of the comparison options, and how tolerance
 * text that is absent, unreadable, blank or padded is treated.
 */
#include <gtest/gtest.h>

#include "face/cli/arguments/compare_options.hpp"

namespace quorvel::cli::arguments {
namespace {

TEST(DataRules, OptionsCopyEveryRule) {
  DataRules rules;
  rules.ignore_paths = {"$.a"};
  rules.unordered_arrays = {"$.b"};
  rules.array_keys["$.c"] = "id";
  rules.ignore_case_paths = {"$.d"};
  const auto options = rules.options(std::nullopt);
  EXPECT_EQ(options.ignore_paths, std::vector<std::string>{"$.a"});
  EXPECT_EQ(options.unordered_array_paths, std::vector<std::string>{"$.b"});
  // The outer parentheses keep the macro from splitting the map's initializer at its comma.
  EXPECT_EQ(options.array_key_paths, (std::map<std::string, std::string>{{"$.c", "id"}}));
  EXPECT_EQ(options.ignore_case_paths, std::vector<std::string>{"$.d"});
  EXPECT_EQ(options.numeric_tolerance, 0.0);
  // Unreadable text must leave the whole result equal to default options.
  EXPECT_EQ(DataRules{}.options(std::string("nonsense")), domain::StructuredCompareOptions{});
  EXPECT_EQ(DataRules{}.options(std::string(" ")).numeric_tolerance, 0.0);
  EXPECT_EQ(DataRules{}.options(std::string(" 0.25 ")).numeric_tolerance, 0.25);
}

}  // namespace
}  // namespace quorvel::cli::arguments
