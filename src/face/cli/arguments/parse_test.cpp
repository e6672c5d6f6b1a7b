/*
 * Checks parse from the outside: which command a list selects, how git's external-diff arguments
 * are read, and which request or refusal a comparison gives. The git flag is passed in by hand, so
 * the results do not depend on the environment of the test run. Several cases repeat a list with
 * one thing changed, which ties the outcome to that one thing. Success is asserted before a
 * request is unpacked, since the expected must hold a value.
 */
#include "face/cli/arguments/parse.hpp"

#include <gtest/gtest.h>

namespace quorvel::cli::arguments {
namespace {

// Forty hex digits, the shorter of the two id lengths that the column check accepts.
const std::string HEX(40, 'a');

// A refusal counts as false, because the kind is looked at only when a value is present.
template <typename Kind>
bool parses_to(const Arguments& arguments, bool git_env = false) {
  const auto result = parse(arguments, git_env);
  return result.has_value() && std::holds_alternative<Kind>(*result);
}

// The mixed lists fix the precedence: -h wins over an earlier -V, --version over a complete merge
// request, and --integration-help over --list-encodings.
TEST(CommandSelection, HelpAndVersionWinBeforeTheSeparator) {
  EXPECT_TRUE(parses_to<Help>({"a", "--help", "b"}));
  EXPECT_TRUE(parses_to<Help>({"-V", "-h"}));
  EXPECT_TRUE(parses_to<Version>({"--merge", "BASE", "OURS", "THEIRS", "--output", "MERGED", "--version"}));
  EXPECT_TRUE(parses_to<IntegrationHelp>({"--integration-help", "--list-encodings"}));
  EXPECT_TRUE(parses_to<ListEncodings>({"x", "--list-encodings"}));
  // After "--" a word is a path, so this is a comparison of "a" and "--help".
  const auto compared = parse({"a", "--", "--help"}, false);
  ASSERT_TRUE(compared.has_value());
  EXPECT_EQ(std::get<Compare>(*compared).options.right, "--help");
}

// The results need --merge-tool to be tested before --merge and after --help; both orders are
// covered here.
TEST(CommandSelection, MergeToolIsRefusedOnTheCommandLine) {
  EXPECT_EQ(failure_of(parse({"a", "--merge-tool", "--merge"}, false)),
            "--merge-tool opens the app and waits for the merge, so it is run without --cli; the headless merge is "
            "--merge BASE OURS THEIRS --output MERGED");
  EXPECT_TRUE(parses_to<Help>({"--merge-tool", "--help"}));
}

// No word matches in an empty list, so it falls through to the comparison, whose path count gives
// the message.
TEST(CommandSelection, EmptyListGoesToTheComparison) {
  EXPECT_EQ(failure_of(parse({}, false)), "Exactly two source paths are required");
}

// Git's old file is named "-h" here. The seven columns match, "--" goes in at the front, and the
// search for command words ends before it reaches "-h".
TEST(GitExternalDiff, HidesGitsArgumentsBehindASeparator) {
  const Arguments call = {"name.txt", "-h", HEX, "100644", "new.txt", ".", "."};
  const auto result = parse(call, true);
  ASSERT_TRUE(result.has_value());
  const auto& options = std::get<Compare>(*result).options;
  EXPECT_EQ(options.left, "-h");
  EXPECT_EQ(options.right, "new.txt");
  EXPECT_EQ(options.git_path, "name.txt");
  // The new side's hex and mode are both ".", an absent object, which is why the note speaks of a
  // deleted file and carries the old mode.
  EXPECT_EQ(options.git_notes, (std::vector<std::string>{"deleted file mode 100644"}));
  // Without git's environment the same arguments hold -h, which asks for help.
  EXPECT_TRUE(parses_to<Help>(call, false));
}

// One missing digit in the hex id or the mode makes the column test fail. The list is then left
// without a "--", so "-h" selects the help.
TEST(GitExternalDiff, NeedsExactColumns) {
  const Arguments short_hex = {"name", "-h", std::string(39, 'a'), "100644", "new", ".", "."};
  EXPECT_TRUE(parses_to<Help>(short_hex, true));
  const Arguments short_mode = {"name", "-h", HEX, "10064", "new", ".", "."};
  EXPECT_TRUE(parses_to<Help>(short_mode, true));
  // A call that already holds "--" is never rebuilt as git's call.
  const Arguments separated = {"x", "--", "name", "-h", HEX, "100644", "new", ".", "."};
  // The last seven arguments would match, yet the existing "--" rules that out. The count of 8 is
  // "x" before the separator and seven arguments after it.
  EXPECT_EQ(failure_of(parse(separated, true)), "Exactly two source paths are required; 8 were given");
}

// The nine-argument form adds the new name and a block of notes. The new name becomes git_path and
// the first argument becomes git_old_path.
TEST(GitExternalDiff, ReadsTheRenameShape) {
  const Arguments call = {"old/name", "/tmp/a", HEX, "100644", "/tmp/b", HEX, "100755", "new/name",
                          "similarity index 90%\r\nrename from old/name  \n\n"};
  const auto result = parse(call, true);
  ASSERT_TRUE(result.has_value());
  const auto& options = std::get<Compare>(*result).options;
  EXPECT_EQ(options.left, "/tmp/a");
  EXPECT_EQ(options.right, "/tmp/b");
  EXPECT_EQ(options.git_path, "new/name");
  EXPECT_EQ(options.git_old_path, "old/name");
  // The differing modes come first, as two notes. The block then gives one note per line, without
  // the carriage return, the trailing spaces and the blank line.
  EXPECT_EQ(options.git_notes, (std::vector<std::string>{"old mode 100644", "new mode 100755", "similarity index 90%",
                                                         "rename from old/name"}));
}

// A lone path is too short for either column form, so no "--" is added. The flag handed on to the
// comparison parser makes the difference between the two results.
TEST(GitExternalDiff, OnePathIsAnUnmergedPath) {
  const auto result = parse({"conflicted.txt"}, true);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(std::get<UnmergedPath>(*result).path, "conflicted.txt");
  EXPECT_EQ(failure_of(parse({"conflicted.txt"}, false)), "Exactly two source paths are required; 1 was given");
}

// The first label goes to the left source and the second to the right, in either spelling. The two
// warnings switches conflict, and the later one wins.
TEST(ComparisonRequest, PathsLabelsAndGeneralSwitches) {
  const auto result = parse({"--cli", "-L", "mine", "--label=theirs", "--exit-code", "--warnings-as-differences",
                             "--no-warnings-as-differences", "a", "b"},
                            false);
  ASSERT_TRUE(result.has_value());
  const auto& options = std::get<Compare>(*result).options;
  EXPECT_EQ(options.left, "a");
  EXPECT_EQ(options.right, "b");
  EXPECT_EQ(options.left_label, "mine");
  EXPECT_EQ(options.right_label, "theirs");
  EXPECT_TRUE(options.exit_code);
  EXPECT_FALSE(options.warnings_as_differences);
}

// A refused argument is reported ahead of a wrong path count: in {"--bogus", "a"} the message
// names the unknown option, not the missing second path.
TEST(ComparisonRequest, RefusalsInArgumentOrder) {
  struct Case {
    Arguments arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"-L", "a", "-L", "b", "-L", "c", "x", "y"}, "-L names the left and right sources; it may be given twice"},
      {{"x", "y", "-L"}, "Missing value after -L"},
      {{"-", "b"}, "Standard input is not read; save it to a file and pass that file's path"},
      {{"--output", "a", "b"},
       "--output is used with --batch or --merge; a comparison prints its result, and --report FILE writes a report"},
      {{"--bogus", "a"}, "Unknown option --bogus"},
      {{"-p1", "a", "b"}, "-p1 is used with --apply-patch PATCH TARGET"},
      {{"--name", "a", "b"}, "--name is used with --merge BASE OURS THEIRS --output MERGED"},
      {{"a", "b", "c"}, "Exactly two source paths are required; 3 were given"},
      {{"--label=a\nb", "x", "y"}, "A -L label is written on one line, so it cannot hold a line break"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(parse(c.arguments, false)), c.message);
}

// A "-" is refused as a path ahead of the separator and accepted behind it. The empty right path
// passes as well, because comparisons are not among the commands whose paths are checked for blank
// text.
TEST(ComparisonRequest, EverythingAfterTheSeparatorIsAPath) {
  const auto result = parse({"--", "-", ""}, false);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(std::get<Compare>(*result).options.left, "-");
  EXPECT_EQ(std::get<Compare>(*result).options.right, "");
}

}  // namespace
}  // namespace quorvel::cli::arguments
