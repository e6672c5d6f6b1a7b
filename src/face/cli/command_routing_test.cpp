/*
 * Runs whole commands through command_outcome and checks their text and exit status, from argument
 * parsing to the finished outcome. The commands chosen need no input files. The encoding list is
 * checked twice: once for its layout, and once by looking up each listed name as an encoding.
 */
#include "face/cli/command_routing.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace quorvel::cli {
namespace {

using outcome::CommandOutcome;

std::size_t count_lines(const std::string& text) { return static_cast<std::size_t>(std::ranges::count(text, '\n')); }

TEST(CommandRouting, VersionAndHelp) {
  EXPECT_EQ(command_outcome({"-V"}), (CommandOutcome{"quorvel 1.8.1\n", "", 0, std::nullopt, nullptr}));
  // Help is given even after another option. The checks below also make sure that the placeholders
  // {counted} and {reported} were filled in.
  const auto help = command_outcome({"--exit-code", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.standard_error, "");
  EXPECT_TRUE(help.standard_output.starts_with("Quorvel — private, local-first comparison\n"));
  EXPECT_TRUE(help.standard_output.ends_with("\n"));
  EXPECT_EQ(help.standard_output.find("{counted}"), std::string::npos);
  EXPECT_EQ(help.standard_output.find("{reported}"), std::string::npos);
  EXPECT_NE(help.standard_output.find("counting them as differences [default]"), std::string::npos);
}

TEST(CommandRouting, ArgumentErrorsCarryTheUsageBlock) {
  const auto outcome = command_outcome({"--bogus"});
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_EQ(outcome.standard_output, "");
  EXPECT_TRUE(outcome.standard_error.starts_with("Quorvel: Unknown option --bogus\n\nUsage:\n  quorvel --cli [OPTIONS] LEFT RIGHT\n"));
  EXPECT_TRUE(outcome.standard_error.ends_with(
      "  quorvel --merge-tool BASE LOCAL REMOTE MERGED\n\nRun quorvel --cli --help for every option.\n"));
  // The message line, a blank line, "Usage:", eleven usage lines, a blank line and the hint.
  EXPECT_EQ(count_lines(outcome.standard_error), 16u);
}

TEST(CommandRouting, EncodingListHasGroupsRowsAndNote) {
  const auto outcome = command_outcome({"--list-encodings"});
  EXPECT_EQ(outcome.exit_code, 0);
  const auto& text = outcome.standard_output;
  std::size_t headings = 0;
  std::size_t rows = 0;
  std::size_t blanks = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    const auto line = std::string_view(text).substr(start, end - start);
    // The order of the tests matters little for rows and headings, but the note's lines match none
    // of the three and stay uncounted.
    if (line.empty()) ++blanks;
    else if (line.starts_with("  ")) ++rows;
    else if (line.ends_with(":")) ++headings;
    // Relies on each line ending in a line feed: without a last one, end would be npos and start
    // would wrap round to 0.
    start = end + 1;
  }
  EXPECT_EQ(headings, 15u);
  EXPECT_EQ(rows, 45u);
  EXPECT_EQ(blanks, 15u);  // between the 15 groups, and before the note
  EXPECT_NE(text.find("\n  x-user-defined  Bytes 0x80–0xFF as private-use characters\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\norder is named.\n"));
}

TEST(CommandRouting, UnmergedPathIsSanitized) {
  // With this variable set, even to nothing, a single argument is read as an unmerged path. It is
  // removed again before the comparison, since the environment is shared with the other tests in
  // the process.
  setenv("GIT_DIFF_PATH_TOTAL", "", 1);
  const auto outcome = command_outcome({"odd\x1bname"});
  unsetenv("GIT_DIFF_PATH_TOTAL");
  // The escape character comes out as the visible symbol U+241B, so it cannot start a terminal
  // sequence.
  EXPECT_EQ(outcome, (CommandOutcome{"* Unmerged path odd\u241Bname\n", "", 0, std::nullopt, nullptr}));
}

}  // namespace
}  // namespace quorvel::cli

#include "base/encodings/text_encoding.hpp"

namespace quorvel::cli {
namespace {

TEST(CommandRouting, EveryListedNameIsAnEncoding) {
  const auto text = command_outcome({"--list-encodings"}).standard_output;
  std::size_t start = 0;
  std::size_t checked = 0;
  // Finds each row by the line feed and two spaces before it; moving on by 3 lands on the name,
  // which ends at the next space.
  while ((start = text.find("\n  ", start)) != std::string::npos) {
    start += 3;
    const auto name = text.substr(start, text.find(' ', start) - start);
    const auto encoding = encodings::TextEncoding::from_name(name);
    ASSERT_TRUE(encoding) << name;
    // The listed name must be the encoding's own name, not merely an alias that from_name accepts.
    EXPECT_EQ(encoding->name(), name);
    ++checked;
  }
  // Guards against a loop that finds nothing and passes; 45 is also the number of rows in the
  // layout test.
  EXPECT_EQ(checked, 45u);
}

}  // namespace
}  // namespace quorvel::cli
