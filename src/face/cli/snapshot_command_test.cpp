/*
 * Checks the text, JSON and failure outcomes of a save against whole expected strings. The records
 * are made in memory by saved_record and handed to save_snapshot_outcome, so no folder is scanned
 * and no snapshot is written.
 */
#include "face/cli/snapshot_command.hpp"

#include <gtest/gtest.h>

namespace quorvel::cli {
namespace {

// Items in braces are evaluated from left to right, so warnings.size() is read before the last
// item moves the list away.
domain::FolderSnapshotSaved saved_record(std::uint64_t entries, std::uint64_t hashed, std::vector<std::string> warnings) {
  return domain::FolderSnapshotSaved{
      "out/s.qvsnapshot",
      domain::FolderSnapshotSummary{"site", "/srv/site", "2025-03-01T09:30:00Z", entries, hashed, std::nullopt,
                                    warnings.size()},
      std::move(warnings)};
}

TEST(SaveSnapshotOutcome, CountsWithTheRightNounsAndShowsWarningsSafely) {
  // The folder is typed as "site", yet the lines below say "/srv/site", because the text names the
  // record's root.
  arguments::SaveSnapshot command{"site", "out/s.qvsnapshot", {}, false};
  struct Case {
    std::uint64_t entries;
    std::uint64_t hashed;
    std::string line;
  };
  // Zero takes the plural, each noun follows its own count, and 2'000 prints as 2000 without a
  // separator.
  const Case cases[] = {
      {0, 0, "Saved a snapshot of /srv/site to out/s.qvsnapshot: 0 entries, 0 files hashed\n"},
      {1, 0, "Saved a snapshot of /srv/site to out/s.qvsnapshot: 1 entry, 0 files hashed\n"},
      {1, 1, "Saved a snapshot of /srv/site to out/s.qvsnapshot: 1 entry, 1 file hashed\n"},
      {2'000, 1'999, "Saved a snapshot of /srv/site to out/s.qvsnapshot: 2000 entries, 1999 files hashed\n"},
  };
  // The whole outcome is compared, so standard error must also be empty and the status 0.
  for (const Case& c : cases)
    EXPECT_EQ(save_snapshot_outcome(saved_record(c.entries, c.hashed, {}), command),
              (outcome::CommandOutcome{c.line, "", 0, std::nullopt, nullptr}));
  // The escape byte 0x1B comes out as U+241B, its visible symbol, and "[31m" stays as plain text
  // that colours nothing.
  const auto warned = save_snapshot_outcome(saved_record(2, 1, {"Snapshot a\x1b[31m: gone"}), command);
  EXPECT_EQ(warned.standard_output,
            "Saved a snapshot of /srv/site to out/s.qvsnapshot: 2 entries, 1 file hashed\n"
            "warning: Snapshot a\xE2\x90\x9B[31m: gone\n");
}

TEST(SaveSnapshotOutcome, PrintsTheRecordAsJson) {
  arguments::SaveSnapshot command{"site", "out/s.qvsnapshot", {}, true};
  // "warnings" appears twice in the output: in the summary as the count 1, and after it as the
  // list. The unset hash limit prints as null.
  const auto out = save_snapshot_outcome(saved_record(2, 1, {"Snapshot: 1 more entry could not be read or was skipped"}), command);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.standard_output,
            "{\n"
            "  \"path\": \"out/s.qvsnapshot\",\n"
            "  \"summary\": {\n"
            "    \"name\": \"site\",\n"
            "    \"root\": \"/srv/site\",\n"
            "    \"createdAt\": \"2025-03-01T09:30:00Z\",\n"
            "    \"entryCount\": 2,\n"
            "    \"hashedFiles\": 1,\n"
            "    \"hashLimit\": null,\n"
            "    \"warnings\": 1\n"
            "  },\n"
            "  \"warnings\": [\n"
            "    \"Snapshot: 1 more entry could not be read or was skipped\"\n"
            "  ]\n"
            "}\n");
}

TEST(SaveSnapshotOutcome, NamesTheFolderOfAFailure) {
  // The byte 0xFF becomes U+FFFD, written EF BF BD below. A failure has no record to take a root
  // from, so it names the folder as typed.
  arguments::SaveSnapshot command{"my\xff site", "s.qvsnapshot", {}, false};
  const auto out = save_snapshot_outcome(std::unexpected(errors::AppError::native("The snapshot could not be saved: x")), command);
  EXPECT_EQ(out, (outcome::CommandOutcome{"", "Quorvel: my\xEF\xBF\xBD site: The snapshot could not be saved: x\n", 2,
                                          std::nullopt, nullptr}));
}

}  // namespace
}  // namespace quorvel::cli
