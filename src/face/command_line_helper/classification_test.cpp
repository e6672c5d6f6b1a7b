/*
 * Pins the order in which classify_call tries the call shapes: a leading --compare-paths wins over
 * a later --merge-tool, merge-tool shapes come next, and what is left is a command line.
 */
#include "face/command_line_helper/classification.hpp"

#include <gtest/gtest.h>

namespace quorvel::command_line_helper {
namespace {

using Arguments = std::vector<std::string>;

TEST(ClassifyCall, ComparePathsComesFirst) {
  const auto call = classify_call({"--compare-paths", "a", "--merge-tool"});
  ASSERT_TRUE(std::holds_alternative<ComparePaths>(call));
  EXPECT_EQ(std::get<ComparePaths>(call).arguments, (Arguments{"a", "--merge-tool"}));
}

TEST(ClassifyCall, MergeToolShapes) {
  // Five arguments without a leading dash are a merge call even though --merge-tool is absent.
  EXPECT_TRUE(std::holds_alternative<MergeTool>(classify_call({"b", "t", "m", "o", "w"})));
  EXPECT_TRUE(std::holds_alternative<MergeTool>(classify_call({"--merge-tool", "b", "l", "r", "m"})));
  // --cli is not dropped from a merge-tool call, and the merge-tool parser refuses it.
  EXPECT_TRUE(std::holds_alternative<Refusal>(classify_call({"--cli", "--merge-tool", "b", "l", "r", "m"})));
}

TEST(ClassifyCall, CommandLineDropsOnlyTheFirstCli) {
  EXPECT_EQ(std::get<CommandLine>(classify_call({})).arguments, Arguments{});
  // There are five arguments here too, but the leading dash of --cli rules out the merge shape, so
  // four remain.
  EXPECT_EQ(std::get<CommandLine>(classify_call({"--cli", "a", "b", "c", "d"})).arguments, (Arguments{"a", "b", "c", "d"}));
  EXPECT_EQ(std::get<CommandLine>(classify_call({"--cli", "--cli", "a", "b"})).arguments, (Arguments{"--cli", "a", "b"}));
  EXPECT_EQ(std::get<CommandLine>(classify_call({"a", "--cli"})).arguments, (Arguments{"a", "--cli"}));
}

}  // namespace
}  // namespace quorvel::command_line_helper
