/*
 * Checks the whole text of terminal_entry_report, painted and plain. The entry helper makes one
 * difference, and entry_lines wraps a list of them in a result, runs the report and returns just
 * the part between heading and counts. The tests on markers and warnings compare that middle part;
 * the last test calls the report directly, because it sets the summary itself and looks at the
 * counts line.
 */
#include "face/cli/reports/entry_report.hpp"

#include <gtest/gtest.h>

#include "face/cli/reports/terminal_report_test_support.hpp"
#include "formats/domain/folder_entry.hpp"

namespace quorvel::cli::reports {
namespace {

using test_support::has_escape;
using test_support::OwnedResult;

domain::FolderEntryDifference entry(std::string path, std::string type, std::string description) {
  domain::FolderEntryDifference e;
  e.relative_path = std::move(path);
  // The spelling must be a known one, since the result is dereferenced without a check.
  e.difference_type = *domain::folder_difference_type_from_spelling(type);
  e.entry_type = domain::EntryKind::File;
  e.description = std::move(description);
  return e;
}

constexpr std::string_view HEADING = "Quorvel · Folder · 2 differences\nold ↔ new\n";

// The heading and the counts line are checked here and cut off, so a test states only the entry
// and warning lines it is about.
std::string entry_lines(std::vector<domain::FolderEntryDifference> entries, bool colour,
                        std::vector<std::string> warnings = {}) {
  // The total stays 2 whatever the number of entries, which lets one constant heading serve every
  // call.
  OwnedResult owned("Folder", 2, "old", "new");
  owned.differences = comparison::runner::EntryResult{std::move(entries)};
  owned.set_warnings(std::move(warnings));
  std::string report = terminal_entry_report(owned.result, colour);
  const std::string heading =
      colour ? "\x1b[1;36mQuorvel · Folder · 2 differences\nold ↔ new\x1b[0m\n" : std::string(HEADING);
  EXPECT_TRUE(report.starts_with(heading)) << report;
  // The counts stay 0 although entries are listed: the report takes them from the summary and does
  // not count the entries.
  const std::string counts = "0 added, 0 removed, 0 changed, 0 warnings\n";
  EXPECT_TRUE(report.ends_with(counts)) << report;
  return report.substr(heading.size(), report.size() - heading.size() - counts.size());
}

// Covers the three note rules. Added and removed entries show their description only when a peer
// is set, changed ones only when it says more than the marker, and conflicts and unreadable files
// in every case. The identical entry must leave no line at all.
TEST(TerminalEntryReport, MarkersAndDescriptionNotes) {
  auto moved = entry("b.txt", "added", "Moved from a.txt");
  moved.move_peer_path = "a.txt";
  auto folder_moved = entry("d/x", "removed", "Folder moved");
  folder_moved.moved_folder_peer = "e";
  // Opens with a plain phrase but goes on after "; ", so the description has to appear, followed
  // by the similarity note.
  auto similar = entry("c.txt", "changed", "Content differs from byte 4; modified dates differ");
  similar.similar_peer = domain::FolderSimilarPeer{"c2.txt", 87};
  const std::vector<domain::FolderEntryDifference> entries{
      entry("new.txt", "added", "Only on the right"),
      moved,
      entry("gone.txt", "removed", "Only on the left"),
      folder_moved,
      entry("plain.txt", "changed", "Content differs"),
      entry("dates.txt", "changed", "Sizes and modified dates differ"),
      entry("byte.txt", "changed", "Content differs from byte 12"),
      similar,
      entry("attrs.txt", "changed", "Extended attributes differ: user.x"),
      entry("kind", "typeConflict", "A file on the left, a folder on the right"),
      entry("big.iso", "unreadable", "Permission denied"),
      entry("odd", "identical", "Never shown"),
      entry(" spaced ", "added", "x"),
      entry("in side", "added", "x"),
  };
  EXPECT_EQ(entry_lines(entries, false),
            "A  new.txt\n"
            "A  b.txt  (Moved from a.txt)\n"
            "D  gone.txt\n"
            "D  d/x  (Folder moved)\n"
            "M  plain.txt\n"
            "M  dates.txt\n"
            "M  byte.txt\n"
            "M  c.txt  (Content differs from byte 4; modified dates differ)  (87% alike with c2.txt)\n"
            "M  attrs.txt  (Extended attributes differ: user.x)\n"
            "T  kind  (A file on the left, a folder on the right)\n"
            "?  big.iso  (Permission denied)\n"
            "A  \" spaced \"\n"
            "A  in side\n");
  // Indexes 4, 9 and 10 are plain.txt, kind and big.iso. In colour, the path stays unpainted and
  // each note is a dim span of its own that includes its two leading spaces.
  EXPECT_EQ(entry_lines({entries[4], similar, entries[9], entries[10]}, true),
            "\x1b[33mM\x1b[0m  plain.txt\n"
            "\x1b[33mM\x1b[0m  c.txt\x1b[2m  (Content differs from byte 4; modified dates differ)\x1b[0m"
            "\x1b[2m  (87% alike with c2.txt)\x1b[0m\n"
            "\x1b[35mT\x1b[0m  kind\x1b[2m  (A file on the left, a folder on the right)\x1b[0m\n"
            "\x1b[2m?\x1b[0m  big.iso\x1b[2m  (Permission denied)\x1b[0m\n");
}

TEST(TerminalEntryReport, UnverifiedNotesReplaceTheirWarnings) {
  // The escape character in the path shows that matching uses raw text while printing uses the
  // sanitized form.
  const auto unverified = entry("x\x1b.bin", "unverified", "Could not be read");
  // The first warning equals the entry's path and description and is dropped. The second differs
  // only in a lower case c and stays.
  EXPECT_EQ(entry_lines({unverified}, false,
                        {"x\x1b.bin: Could not be read", "x\x1b.bin: could not be read", "Another warning"}),
            "?  x\u241B.bin  (Could not be read)\n"
            "warning: x\u241B.bin: could not be read\n"
            "warning: Another warning\n");
}

TEST(TerminalEntryReport, RecordsOfAnotherKindListNothingButTheCountsStand) {
  OwnedResult owned("Archive", 7, "l.zip", "r.zip");
  // Line records are not entry records, so no entry line is written, yet the heading, the warning
  // and the counts still are.
  owned.differences = comparison::runner::LineResult{{domain::LineDifference{}}, std::nullopt};
  // The third and fourth values, 2 and 1, come out together as "3 changed".
  owned.result.summary = {3, 1, 2, 1, 0, 0, 7, 0, 0};
  owned.set_warnings({"w"});
  EXPECT_EQ(terminal_entry_report(owned.result, false),
            "Quorvel · Archive · 7 differences\nl.zip ↔ r.zip\nwarning: w\n3 added, 1 removed, 3 changed, 0 warnings\n");
  // A nonzero moved count adds its own part to the line, and the warning note takes the place of
  // "0 warnings".
  OwnedResult moved("Folder", 0);
  moved.result.summary.moved = 2;
  moved.result.summary.warnings = 1;
  moved.result.summary.total = 0;
  const std::string report = terminal_entry_report(moved.result, true);
  EXPECT_TRUE(
      report.ends_with("0 added, 0 removed, 0 changed, 2 moved, " + *moved.result.summary.warning_note() + "\n"))
      << report;
  EXPECT_FALSE(has_escape(terminal_entry_report(moved.result, false)));
}

}  // namespace
}  // namespace quorvel::cli::reports
