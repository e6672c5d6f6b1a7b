/*
 * Checks that append_differences_json, which writes folder records in parallel, gives the same
 * text as writing the tree from differences_value in one go. Records are made from their index, so
 * the mix of shapes is the same on each run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch/runner/execution.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::comparison::runner {
namespace {

using domain::FolderDifferenceType;

// Records of every shape a folder listing holds: files, folders with what they contain,
// archives with their contents, missing sides, and texts that need escaping.
domain::FolderEntryDifference record(std::size_t i) {
  // The remainders combine the shapes differently from record to record: 0 is a changed directory
  // with a left side and archive contents, 11 an added file with no left side but with archive
  // contents.
  domain::FolderEntryDifference entry;
  entry.relative_path = "d" + std::to_string(i % 7) + "/f\u00e9\"\\" + std::to_string(i);
  entry.difference_type = i % 3 == 0 ? FolderDifferenceType::Changed : FolderDifferenceType::Added;
  entry.entry_type = i % 5 == 0 ? domain::EntryKind::Directory : domain::EntryKind::File;
  if (i % 2 == 0) {
    entry.left_relative_path = entry.relative_path;
    entry.left_size = i * 1000;
    entry.left_modified = std::to_string(1797747474841826308ull + i);
    entry.left_hash = std::string(64, 'a');
  }
  entry.right_size = i;
  entry.description = i % 4 == 0 ? "Files differ\tat byte 3\n" : "Exists only on the right";
  if (i % 5 == 0) entry.contained = domain::FolderContained{i, i / 2, i * 3, i * 4};
  if (i % 11 == 0) entry.archive_contents = domain::FolderArchiveContents{"compared", false, i, 1, 1, "note"};
  return entry;
}

TEST(FolderRecordsJson, WrittenRecordByRecordAsTheWholeTreeWouldBe) {
  // Zero records skip the parallel branch, one needs no separator, and 17 is just past the grain
  // of 16, so its range can be split.
  for (const std::size_t count : {0u, 1u, 2u, 17u, 1000u}) {
    for (const std::size_t depth : {0u, 1u, 3u}) {
      EntryResult entries;
      for (std::size_t i = 0; i < count; ++i) entries.differences.push_back(record(i));
      const Differences differences = entries;
      // Starting from existing text shows that both writers append and leave what was there.
      std::string expected = "{";
      value::append_pretty_json(expected, differences_value(differences), depth);
      std::string written = "{";
      append_differences_json(written, differences, depth);
      EXPECT_EQ(written, expected) << count << " records at depth " << depth;
    }
  }
}

}  // namespace
}  // namespace quorvel::comparison::runner
