/*
 * Tests the help texts as strings, without starting the program. lines_of() cuts a text into
 * lines, and columns() and contains() measure and search those lines or the whole text. The help
 * tests check the printed help from help_text(), using the stored text only for its ends and its
 * line count. The usage tests then check the block cut from the printed help, and the paragraph
 * built on it. The integration help is held to plain ASCII lines and to the snippets it must
 * offer.
 */
#include "face/cli/help_texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli {
namespace {

// Splits at each '\n', so n breaks give n + 1 lines: "a\n" gives "a" and "", and an empty text
// gives one empty line. The lines are views into the text, which must outlive them; that is why
// the tests hold help_text() in a named string first.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    // On the last line end is npos, so the count is far too large and substr cuts it at the end of
    // the text.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

// Columns as a terminal counts them: the help is ASCII but for one em dash.
std::size_t columns(std::string_view line) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). The em dash is three bytes,
  // E2 80 94, and only E2 counts, so it takes one column.
  return static_cast<std::size_t>(
      std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// An empty part is found in any text, so a check with one would prove nothing.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The whole printed texts are pinned byte for byte by the end-to-end cases (expected/help.txt,
// expected/integration-help.txt); these tests check how they are built and laid out.
TEST(HelpText, StoredTextHasNoFinalLineBreak) {
  const auto lines = lines_of(stored_help_text());
  EXPECT_EQ(lines.front(), "Quorvel \u2014 private, local-first comparison");
  EXPECT_EQ(lines.back(), "  2  Invalid arguments or unreadable input");
  EXPECT_NE(stored_help_text().back(), '\n');
}

TEST(HelpText, PrintedTextFillsThePlaceholders) {
  const std::string help = help_text();
  EXPECT_FALSE(contains(help, "{counted}"));
  EXPECT_FALSE(contains(help, "{reported}"));
  // Wider than the two checks before it: a brace left by a misspelled or new placeholder fails
  // here too.
  EXPECT_FALSE(contains(help, "{"));
  // The line break straight after --exit-code shows that removing "{counted}" leaves no blank at
  // the line's end.
  EXPECT_TRUE(contains(help, "so they alone change the verdict and --exit-code\n  --no-warnings-as-differences\n"));
  EXPECT_TRUE(contains(help, "Report warnings without counting them as differences [default];\n"));
  // Filling a placeholder may change a line but must not add or drop one.
  EXPECT_EQ(lines_of(help).size(), lines_of(stored_help_text()).size());
}

TEST(HelpText, LinesFitTheLayout) {
  const std::string help = help_text();
  const auto lines = lines_of(help);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    SCOPED_TRACE(std::string(line));
    EXPECT_LE(columns(line), 86u);
    if (!line.empty()) {
      EXPECT_NE(line.back(), ' ');
    }
    EXPECT_FALSE(contains(line, "\t"));
  }
}

// Column 24 is index 23 counting from zero, hence the indent of 23 blanks and the indexes 22 and
// 23 below.
TEST(HelpText, OptionDescriptionsStartInColumn24) {
  const std::string help = help_text();
  const auto lines = lines_of(help);
  const auto options = std::find(lines.begin(), lines.end(), "Options:");
  ASSERT_NE(options, lines.end());
  // The option list ends at the first blank line after its heading, so a blank line between
  // options would leave the later ones unchecked.
  const auto end = std::find(options, lines.end(), "");
  const std::string indent(23, ' ');
  for (auto it = options + 1; it != end; ++it) {
    const std::string_view line = *it;
    SCOPED_TRACE(std::string(line));
    if (line.starts_with(indent)) {  // a continuation, or a description below its option
      EXPECT_NE(line.at(23), ' ');
      continue;
    }
    EXPECT_TRUE(line.starts_with("  -"));
    // "  --ignore-punctuation" fills indexes 0 to 21, the blank is at 22 and "Leave" starts at 23.
    // The size test comes first because a short line has no index 23.
    const bool described_here = line.size() > 23 && line[22] == ' ' && line[23] != ' ';
    if (!described_here) {
      // An option form too long for the first column stands alone; its description follows.
      EXPECT_FALSE(contains(line.substr(2), "  "));
      // The comparison with end must come first: for the last option, next(it) may be the end of
      // the vector, which cannot be dereferenced.
      EXPECT_TRUE(std::next(it) != end && std::next(it)->starts_with(indent));
    }
  }
}

TEST(HelpText, ExitStatusEntries) {
  const std::string help = help_text();
  EXPECT_TRUE(contains(help,
                       "\n\nExit status:\n"
                       "  0  Success: no differences that --exit-code or --fail-on counts (without either,\n"
                       "     a comparison returns 0 whatever it finds)\n"
                       "  1  Counted differences found,"));
  EXPECT_TRUE(help.ends_with("\n  2  Invalid arguments or unreadable input"));
}

TEST(HelpText, DescribesKeyOptions) {
  const std::string help = help_text();
  // Each part runs to a line break, so it also fixes where the help wraps; the two breaks after
  // "--" fix it as the last entry before a blank line.
  for (const std::string_view line : {
           "  --mode MODE          auto, text, json, yaml, toml, ini, plist, xml, csv, env,\n",
           "  --left-encoding NAME, --right-encoding NAME\n                       Read one file's text in an encoding\n",
           "  --ignore-punctuation Leave punctuation out, such as full stops, commas, quotation\n",
           "  --report-theme THEME light or dark [default: light]\n",
           "  --strip N, -pN       Remove N leading path components from the patch's paths\n",
           "  --                   Treat all remaining arguments as paths\n\n",
           "\nAny path may be a pipe, such as <(command); it is read once, up to 256 MB. Standard\ninput (-) is not "
           "read.\n",
       }) {
    EXPECT_TRUE(contains(help, line)) << line;
  }
}

TEST(UsageBlock, IsTheElevenUsageLines) {
  const std::string help = help_text();
  const auto lines = lines_of(usage_block(help));
  // Stops the test on a wrong count, since lines[4] is read below.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines.front(), "  quorvel --cli [OPTIONS] LEFT RIGHT");
  EXPECT_EQ(lines[4], "  quorvel --cli -m [-E] [-L MINE -L OLDER -L YOURS] MINE OLDER YOURS");
  EXPECT_EQ(lines.back(), "  quorvel --merge-tool BASE LOCAL REMOTE MERGED");
}

TEST(UsageBlock, CutsAnyText) {
  struct Case {
    std::string_view text;
    std::string_view block;
  };
  // The cases cover a block ended by a blank line, one ended by the text itself, a text without a
  // heading, an empty text, and "Usage:" with more on its line, which is no heading.
  for (const auto& [text, block] : std::vector<Case>{
           {"Title\n\nUsage:\n  a\n  b\n\nRest", "  a\n  b"},
           {"Usage:\n  a", "  a"},
           {"no heading\n\nmore", "no heading"},
           {"", ""},
           {"Usage: inline\n\nUsage:\n  x\n\n", "  x"},
       }) {
    EXPECT_EQ(usage_block(text), block) << text;
  }
}

TEST(UsageParagraph, FollowsEveryArgumentError) {
  const std::string paragraph = usage_paragraph();
  EXPECT_TRUE(paragraph.starts_with("Usage:\n  quorvel --cli [OPTIONS] LEFT RIGHT\n"));
  EXPECT_TRUE(paragraph.ends_with(
      "  quorvel --merge-tool BASE LOCAL REMOTE MERGED\n\nRun quorvel --cli --help for every option."));
}

TEST(IntegrationHelp, HasNoFinalLineBreakAndPlainLines) {
  const std::string_view text = integration_help();
  const auto lines = lines_of(text);
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(lines.front(), "[diff \"quorvel\"]");
  EXPECT_EQ(lines[1], "  command = quorvel --cli --format terminal --color auto");
  EXPECT_EQ(lines.back(),
            "# Merge: quorvel, arguments --merge-tool %3 %2 %1 %4 --base-label %8 --local-label %7 --remote-label %6 "
            "--merged-label %9");
  for (const std::string_view line : lines) {
    SCOPED_TRACE(std::string(line));
    if (!line.empty()) {
      EXPECT_NE(line.back(), ' ');
    }
    if (line.starts_with("#")) {
      EXPECT_TRUE(line.starts_with("# "));
    }
    // Accepts 0x20 to 0x7E. A byte of a non-ASCII character fails whether char is signed
    // (negative) or unsigned (0x80 and up).
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F; }));
  }
}

TEST(IntegrationHelp, HoldsTheSnippetsOfEachSystem) {
  const std::string_view text = integration_help();
  for (const std::string_view snippet : {
           "git config --global mergetool.quorvel.cmd 'quorvel --merge-tool \"$BASE\" \"$LOCAL\" \"$REMOTE\" "
           "\"$MERGED\"'\n",
           "[merge \"quorvel\"]\n  driver = quorvel --cli --merge %O %A %B --output %A --name %P\n",
           "# Subversion: ~/.subversion/config, [helpers]\ndiff-cmd = quorvel\ndiff3-cmd = quorvel\n",
           "quorvel.premerge = keep\nquorvel.gui = True\n[ui]\nmerge = quorvel\n",
           "P4MERGE=\"quorvel --merge-tool --merge-order base,theirs,yours,merged\"\n",
       }) {
    EXPECT_TRUE(contains(text, snippet)) << snippet;
  }
}

}  // namespace
}  // namespace quorvel::cli
