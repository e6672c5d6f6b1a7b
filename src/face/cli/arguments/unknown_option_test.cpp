/*
 * Checks the exact wording of the hints, the two grammar probes behind them and the table of
 * options owned by other commands. The messages are compared whole, so a change of wording or of
 * the options the parser accepts shows up here.
 */
#include "face/cli/arguments/unknown_option.hpp"

#include <gtest/gtest.h>

namespace quorvel::cli::arguments {
namespace {

TEST(UnknownOption, HintsFromTheShapeOfTheArgument) {
  struct Case {
    std::string argument;
    std::string message;
  };
  // The cases run from white space inside the argument, through values given to switches, to
  // shapes that earn no hint. "--exit-code=" stays plain because its value is empty and the name
  // is a switch; "-x=1" because it has a single dash; "=x" because no name stands before the sign.
  const Case cases[] = {
      {"--exit-code 5",
       "Unknown option \"--exit-code 5\"; pass --exit-code and 5 as two arguments, without quotes around both"},
      {"--x\u3000 y ", "Unknown option \"--x\u3000 y \"; pass --x and y as two arguments, without quotes around both"},
      {"foo bar", "Unknown option foo bar"},
      {"--x ", "Unknown option --x "},
      {"--exit-code=yes", "Unknown option --exit-code=yes; --exit-code takes no value: pass --exit-code alone"},
      {"--exit-code=OFF", "Unknown option --exit-code=OFF; --exit-code takes no value: leave it out to keep it off"},
      {"--warnings-as-differences=False",
       "Unknown option --warnings-as-differences=False; --warnings-as-differences takes no value: pass "
       "--no-warnings-as-differences instead"},
      {"--no-warnings-as-differences=no",
       "Unknown option --no-warnings-as-differences=no; --no-warnings-as-differences takes no value: pass "
       "--warnings-as-differences instead"},
      {"--help=1", "Unknown option --help=1; --help takes no value: pass --help alone"},
      {"--exit-code=", "Unknown option --exit-code="},
      {"-x=1", "Unknown option -x=1"},
      {"=x", "Unknown option =x"},
      {"--bogus=3", "Unknown option --bogus=3"},
  };
  for (const auto& c : cases) EXPECT_EQ(unknown_option(c.argument), c.message) << c.argument;
}

TEST(UnknownOption, SwitchesAreFoundByAskingTheGrammar) {
  EXPECT_TRUE(is_switch("--help"));
  EXPECT_TRUE(is_switch("--exit-code"));
  // This is a command word, refused before any probe runs.
  EXPECT_FALSE(is_switch("--sync"));
  EXPECT_FALSE(is_switch("--exit-code=1"));
  EXPECT_FALSE(is_switch("--bogus"));
  // The option needs to be accepted by just one of the probed command shapes.
  EXPECT_TRUE(takes("-L", "name"));
  EXPECT_FALSE(takes("--bogus", "name"));
}

TEST(OtherCommandOption, NamesTheCommandAnOptionBelongsTo) {
  EXPECT_EQ(other_command_option("-p12"), "-p12 is used with --apply-patch PATCH TARGET");
  // A bare "-p" counts as a strip option although no digits follow, while "-px" below does not.
  EXPECT_EQ(other_command_option("-p"), "-p is used with --apply-patch PATCH TARGET");
  EXPECT_EQ(other_command_option("--dry-run"), "--dry-run is used with --apply-patch PATCH TARGET");
  EXPECT_EQ(other_command_option("-px"), std::nullopt);
  EXPECT_EQ(other_command_option("-E"), "-E is used with -m (a three-way merge printed with conflict markers)");
  EXPECT_EQ(other_command_option("--line-merge"), "--line-merge is used with --merge BASE OURS THEIRS --output MERGED");
  EXPECT_EQ(other_command_option("--exit-code"), std::nullopt);
}

}  // namespace
}  // namespace quorvel::cli::arguments
