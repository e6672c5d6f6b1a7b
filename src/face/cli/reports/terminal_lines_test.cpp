/*
 * Pins down the exact text of the shared report pieces. Results are built through OwnedResult,
 * whose result member is what the functions read, and structured differences are filled in field
 * by field. Most checks run once plain and once in colour, so that the words and the escape codes
 * around them are both fixed. Names and messages with control characters show that sanitizing
 * takes place inside these functions and is not left to the caller.
 */
#include "face/cli/reports/terminal_lines.hpp"

#include <gtest/gtest.h>

#include "face/cli/reports/terminal_report_test_support.hpp"

namespace quorvel::cli::reports {
namespace {

using test_support::array_of;
using test_support::has_escape;
using test_support::object_of;
using test_support::OwnedResult;

TEST(TerminalHeading, NamesTheModeTheCountAndBothSides) {
  struct Case {
    std::string label;
    std::uint64_t total;
    std::string expected;
  };
  // The three totals cover the word ending: 3 and 0 take "differences", 1 takes "difference".
  const Case cases[] = {
      {"JSON", 3, "Quorvel · JSON · 3 differences\na.json ↔ b.json\n"},
      {"JSON", 1, "Quorvel · JSON · 1 difference\na.json ↔ b.json\n"},
      {"Plain Text", 0, "Quorvel · Plain Text · 0 differences\na.json ↔ b.json\n"},
  };
  for (const Case& c : cases) {
    OwnedResult owned(c.label, c.total, "a.json", "b.json");
    EXPECT_EQ(terminal_heading(owned.result, false), c.expected) << c.label;
  }
}

TEST(TerminalHeading, PaintsBothLinesAsOneSpanAndSanitizesTheNames) {
  // One name holds a direction override, the other a line break and an escape code. All three must
  // come out as visible text, or a file name could reorder, split or recolour the heading.
  OwnedResult owned("YAML", 2, "evil\u202Etxt.yaml", "new\nname\x1b[31m");
  // There is one colour start before the first line and one reset after the second, so the line
  // break lies inside the span.
  EXPECT_EQ(terminal_heading(owned.result, true),
            "\x1b[1;36mQuorvel · YAML · 2 differences\nevil<U+202E>txt.yaml ↔ new\u21B5name\u241B[31m\x1b[0m\n");
  EXPECT_FALSE(has_escape(terminal_heading(owned.result, false)));
}

TEST(ShownModeLabel, ImagesAndSpreadsheets) {
  // The names have no image extension here, so the label can come only from the pixel records.
  OwnedResult pixels("Binary file", 1, "left.bin", "right.bin");
  pixels.differences =
      comparison::runner::ByteResult{std::nullopt, {}, object_of({{"kind", "visualPixelComparison"}}), {}};
  EXPECT_EQ(shown_mode_label(pixels.result), "Image");
  // With pixels still present the flag changes the label, which shows that it takes precedence
  // over "Image".
  pixels.result.spreadsheet = true;
  EXPECT_EQ(shown_mode_label(pixels.result), "Spreadsheet");

  // Names that do not exist on disk: only a listed extension makes them images.
  OwnedResult named("Binary file", 1, "no-such-photo.PNG", "no-such-other.jpg");
  named.differences = comparison::runner::ByteResult{};
  EXPECT_EQ(shown_mode_label(named.result), "Image");
  // Only the right name changes. One image name is not enough, so the label falls back to the
  // mode's own.
  named.result.right = "no-such-file.dat";
  EXPECT_EQ(shown_mode_label(named.result), "Binary file");

  // No byte records are set, so this reaches the second spreadsheet check, the one that does not
  // depend on images.
  OwnedResult sheets("PDF / Office", 1);
  sheets.result.spreadsheet = true;
  EXPECT_EQ(shown_mode_label(sheets.result), "Spreadsheet");
  // Names of images make only a byte comparison one of images.
  OwnedResult other("Plain Text", 1, "a.png", "b.png");
  EXPECT_EQ(shown_mode_label(other.result), "Plain Text");
}

// The closing line depends on the total alone: the same body gets it for 0 and comes back
// unchanged for 2.
TEST(SaidWhenMatching, AppendsTheClosingLineOnlyForNoDifferences) {
  EXPECT_EQ(said_when_matching("body\n", 0, false), "body\nNo differences found\n");
  EXPECT_EQ(said_when_matching("body\n", 0, true), "body\n\x1b[32mNo differences found\x1b[0m\n");
  EXPECT_EQ(said_when_matching("body\n", 2, true), "body\n");
}

TEST(TerminalWarningLines, OneSanitizedLinePerWarning) {
  const std::vector<std::string> warnings{"first", "escape \x1b[31m here"};
  // The escape character turns into a visible sign, and the "[31m" after it stays as harmless
  // text.
  EXPECT_EQ(terminal_warning_lines(warnings, false), "warning: first\nwarning: escape \u241B[31m here\n");
  // Every warning is a span of its own, with the reset before the line break, so no colour runs on
  // into the next line.
  EXPECT_EQ(terminal_warning_lines(warnings, true),
            "\x1b[33mwarning: first\x1b[0m\n\x1b[33mwarning: escape \u241B[31m here\x1b[0m\n");
  // No warnings give an empty string, not an empty line.
  EXPECT_EQ(terminal_warning_lines({}, true), "");
}

// Each case fixes one choice of marker or path, and both forms are checked. Only the marker is
// painted; path and description keep the terminal's own colour.
TEST(TerminalStructuredLine, MarkerPathAndDescription) {
  struct Case {
    domain::DifferenceType type;
    std::optional<std::string> display_path;
    std::string description;
    std::string plain;
    std::string coloured;
  };
  using domain::DifferenceType;
  // The first two cases differ only in whether the description already holds the path. "a.b", an
  // empty path and a missing one are not printed, as none of them starts with a slash.
  const Case cases[] = {
      {DifferenceType::Changed, "/a/b", "Value changed", "~  /a/b: Value changed\n",
       "\x1b[33m~\x1b[0m  /a/b: Value changed\n"},
      {DifferenceType::Changed, "/a/b", "Value at /a/b changed", "~  Value at /a/b changed\n",
       "\x1b[33m~\x1b[0m  Value at /a/b changed\n"},
      {DifferenceType::Added, "a.b", "Key added", "+  Key added\n", "\x1b[32m+\x1b[0m  Key added\n"},
      {DifferenceType::Removed, "", "Key removed", "-  Key removed\n", "\x1b[31m-\x1b[0m  Key removed\n"},
      {DifferenceType::TypeChanged, std::nullopt, "Type changed", "~  Type changed\n",
       "\x1b[33m~\x1b[0m  Type changed\n"},
      {DifferenceType::ArrayReordered, std::nullopt, "Reordered", "~  Reordered\n", "\x1b[33m~\x1b[0m  Reordered\n"},
      {DifferenceType::Warning, "/w", "Careful\x1b[2J", "!  /w: Careful\u241B[2J\n",
       "\x1b[33m!\x1b[0m  /w: Careful\u241B[2J\n"},
  };
  for (const Case& c : cases) {
    domain::StructuredDifference difference;
    difference.difference_type = c.type;
    difference.display_path = c.display_path;
    difference.description = c.description;
    EXPECT_EQ(terminal_structured_line(difference, false), c.plain);
    EXPECT_EQ(terminal_structured_line(difference, true), c.coloured);
  }
}

}  // namespace
}  // namespace quorvel::cli::reports
