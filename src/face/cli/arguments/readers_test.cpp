/*
 * Pins down which forms the argument readers accept and refuse, with the exact wording of the
 * messages. Many cases sit at the borders of the rules, such as one digit too few or a lone
 * carriage return, so a loosened check shows up here.
 */
#include "face/cli/arguments/readers.hpp"

#include <gtest/gtest.h>

namespace quorvel::cli::arguments {
namespace {

// One list serves these cases, and the index picks the value under test. The option's name comes
// from the third argument, so "--batch" appears in a message though the list does not hold it.
TEST(RequiredValue, RefusesMissingDashNegativeAndOptionValues) {
  const Arguments arguments = {"--output", "-", "-3", "--format", "", "ok"};
  // Index 9 lies past the six entries, as when an option ends the command line.
  EXPECT_EQ(failure_of(required_value(arguments, 9, "--batch")), "Missing value after --batch");
  EXPECT_EQ(failure_of(required_value(arguments, 1, "--output")),
            "--output does not take \"-\": standard input and output are not used; give a file path, or a pipe such as "
            "<(command)");
  EXPECT_EQ(failure_of(required_value(arguments, 2, "--strip")), "--strip cannot be negative (received \"-3\")");
  // The value at 3 is "--format": another option in the value's place counts as a missing value.
  EXPECT_EQ(failure_of(required_value(arguments, 3, "--output")), "Missing value after --output");
  EXPECT_EQ(required_value(arguments, 4, "--output").value(), "");
  EXPECT_EQ(required_value(arguments, 5, "--output").value(), "ok");
}

// The two line-break characters are tried singly; an empty label holds neither and passes.
TEST(OneLineLabel, RefusesLineBreaks) {
  const std::string refusal = "A -L label is written on one line, so it cannot hold a line break";
  EXPECT_EQ(failure_of(one_line_label("a\nb")), refusal);
  EXPECT_EQ(failure_of(one_line_label("a\rb")), refusal);
  EXPECT_EQ(one_line_label("").value(), "");
  EXPECT_EQ(one_line_label("mine").value(), "mine");
}

// Whole words are compared, so the shorter "--warnings" gives an empty result rather than true.
TEST(WarningsOption, KnowsOnlyTheTwoSwitches) {
  EXPECT_EQ(warnings_option("--warnings-as-differences"), true);
  EXPECT_EQ(warnings_option("--no-warnings-as-differences"), false);
  EXPECT_EQ(warnings_option("--warnings"), std::nullopt);
}

// The refused calls have one bad column each, so a failure points to one rule.
TEST(GitObjectColumns, AcceptsHexIdsModesAndDots) {
  const std::string hex40(40, 'a');
  const std::string hex64(64, 'F');
  const std::string hex39(39, '0');
  const std::string with_g = std::string(39, '0') + "g";
  const std::string mode = "100644";
  const std::string dot = ".";
  const std::string mode5 = "10064";
  const std::string mode8 = "100648";
  // Upper-case digits pass, and the two id lengths may be mixed.
  EXPECT_TRUE(git_object_columns(&hex40, &mode, &hex64, &mode));
  EXPECT_TRUE(git_object_columns(&dot, &dot, &hex40, &mode));
  EXPECT_FALSE(git_object_columns(&hex39, &mode, &hex40, &mode));
  EXPECT_FALSE(git_object_columns(&with_g, &mode, &hex40, &mode));
  EXPECT_FALSE(git_object_columns(&hex40, &mode5, &hex40, &mode));
  EXPECT_FALSE(git_object_columns(&hex40, &mode8, &hex40, &mode));
  EXPECT_FALSE(git_object_columns(&hex40, &mode, &hex40, nullptr));
}

}  // namespace
}  // namespace quorvel::cli::arguments
