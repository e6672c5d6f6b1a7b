/*
 * Builds compared folders and archive listings by hand and checks how add_member_records turns
 * listed members into records of their own. The archives' records go in first, each listing names
 * one of them by its index, and the members are expected behind them with keys and paths joined by
 * "!/". The tests cover the joining, the budget that the archives share, and the identical members
 * that are counted instead of kept. No archive is opened for this.
 */
#include <gtest/gtest.h>

#include "engines/folder/comparison/pipeline.hpp"

namespace quorvel::comparison::folder {
namespace {

using domain::FolderArchiveContents;
using domain::FolderEntryDifference;

// The description comes from the same function that rewords an archive cut short, so a test can
// tell an untouched text from a rewritten one. The times "1" and "2" are markers that the first
// test looks up again in archive_times.
FolderEntryDifference archive_record(std::string path, std::uint64_t entries, std::uint64_t differences) {
  FolderEntryDifference d;
  d.relative_path = path;
  d.left_relative_path = path;
  d.right_relative_path = path;
  d.difference_type = FolderDifferenceType::Changed;
  d.entry_type = EntryKind::File;
  d.left_modified = "1";
  d.right_modified = "2";
  const std::uint64_t listed = std::min<std::uint64_t>(entries, 10'000);
  d.archive_contents = FolderArchiveContents{"compared", false, entries, differences, listed, std::nullopt};
  d.description = differing_description(differences, entries, listed, 0);
  return d;
}

// Members are numbered from m0, so the name of the last record kept tells how many were taken from
// a listing.
ArchiveListing listing_of(std::size_t count, FolderDifferenceType type = FolderDifferenceType::Changed) {
  ArchiveListing listing;
  for (std::size_t i = 0; i < count; ++i) {
    FolderEntryDifference m;
    m.relative_path = "m" + std::to_string(i);
    m.left_relative_path = m.relative_path;
    m.right_relative_path = m.relative_path;
    m.difference_type = type;
    m.entry_type = EntryKind::File;
    m.description = "Archive entry content or link target changed";
    listing.listed_entries.push_back(std::move(m));
  }
  return listing;
}

TEST(ArchiveMemberRecords, FollowTheirArchiveWithJoinedPathsAndKeys) {
  ComparedFolders compared;
  // The shown path and the key differ in their first letter: this tells whether member paths are
  // joined to the path and member keys to the key.
  compared.records.push_back(EntryRecord{archive_record("Pkg.zip", 2, 2), "pkg.zip", {}});
  ArchiveListing listing = listing_of(1);
  listing.listed_entries[0].relative_path = "docs/a.txt";
  listing.listed_entries[0].left_relative_path = "docs/a.txt";
  // A side the member does not have must stay empty, not become a joined path.
  listing.listed_entries[0].right_relative_path = std::nullopt;
  FolderEntryDifference inner = listing_of(1).listed_entries[0];
  inner.relative_path = "lib/inner.jar";
  listing.listed_entries.push_back(inner);
  // Also named like an archive, but identical: the note about an archive inside an archive belongs
  // to changed members only.
  FolderEntryDifference same_inner = inner;
  same_inner.relative_path = "same.zip";
  same_inner.difference_type = FolderDifferenceType::Identical;
  same_inner.description = "Archive entry is identical on both sides";
  listing.listed_entries.push_back(same_inner);
  std::vector<std::pair<std::size_t, ArchiveListing>> listings;
  listings.emplace_back(0, std::move(listing));
  add_member_records(compared, std::move(listings), false);

  ASSERT_EQ(compared.records.size(), 4u);
  const EntryRecord& member = compared.records[1];
  EXPECT_EQ(member.key, "pkg.zip!/docs/a.txt");
  // The length of "pkg.zip", the part of the key before "!/".
  EXPECT_EQ(member.archive_key_length, 7u);
  EXPECT_EQ(member.difference.relative_path, "Pkg.zip!/docs/a.txt");
  EXPECT_EQ(member.difference.left_relative_path, "Pkg.zip!/docs/a.txt");
  EXPECT_EQ(member.difference.right_relative_path, std::nullopt);
  EXPECT_EQ(member.difference.archive_path, "Pkg.zip");
  EXPECT_EQ(compared.records[2].difference.description,
            "Archive entry content or link target changed; an archive inside an archive is compared by its bytes, and the "
            "archive comparison opens it");
  EXPECT_EQ(compared.records[3].difference.description, "Archive entry is identical on both sides");
  const auto times = compared.archive_times.at("pkg.zip");
  EXPECT_EQ(times.first, "1");
  EXPECT_EQ(times.second, "2");
}

TEST(ArchiveMemberRecords, ShareOneBudgetAndRewordTheArchiveCutShort) {
  ComparedFolders compared;
  compared.records.push_back(EntryRecord{archive_record("a.zip", 7, 7), "a.zip", {}});
  compared.records.push_back(EntryRecord{archive_record("b.zip", 50, 5), "b.zip", {}});
  compared.records.push_back(EntryRecord{archive_record("c.zip", 4, 4), "c.zip", {}});
  std::vector<std::pair<std::size_t, ArchiveListing>> listings;
  // Handed over in any order, made in record order.
  listings.emplace_back(2, listing_of(4));
  listings.emplace_back(0, listing_of(7));
  listings.emplace_back(1, listing_of(5));
  // Of the budget of 10, a.zip takes 7, which leaves 3 of the 5 members of b.zip and none of the 4
  // of c.zip.
  add_member_records(compared, std::move(listings), false, 10);

  ASSERT_EQ(compared.records.size(), 3u + 10u);
  EXPECT_EQ(compared.records[3].key, "a.zip!/m0");
  // Records 0 to 2 are the archives, 3 to 9 the seven members of a.zip, and 10 to 12 are m0 to m2
  // of b.zip.
  EXPECT_EQ(compared.records[12].key, "b.zip!/m2");
  const FolderEntryDifference& cut = compared.records[1].difference;
  EXPECT_EQ(cut.archive_contents->listed, 3u);
  EXPECT_EQ(cut.description, "5 of 50 archive entries differ; the first 3 are listed, and the archive comparison lists them all");
  // An archive that gets no room at all is still reworded, so its text does not promise members
  // that have no record.
  EXPECT_EQ(compared.records[2].difference.archive_contents->listed, 0u);
  EXPECT_EQ(compared.records[2].difference.description,
            "4 of 4 archive entries differ; the first 0 are listed, and the archive comparison lists them all");
  EXPECT_EQ(compared.records[0].difference.description, "7 of 7 archive entries differ");
  // Times are kept for c.zip as well, although none of its members has a record.
  EXPECT_EQ(compared.archive_times.size(), 3u);
}

TEST(ArchiveMemberRecords, ListableRecordsCountIdenticalMemberFiles) {
  ComparedFolders compared;
  compared.records.push_back(EntryRecord{archive_record("a.zip", 3, 1), "a.zip", {}});
  ArchiveListing listing = listing_of(1);
  ArchiveListing same = listing_of(2, FolderDifferenceType::Identical);
  for (auto& m : same.listed_entries) {
    m.relative_path = "same-" + m.relative_path;
    listing.listed_entries.push_back(m);
  }
  std::vector<std::pair<std::size_t, ArchiveListing>> listings;
  listings.emplace_back(0, std::move(listing));
  add_member_records(compared, std::move(listings), true);
  ASSERT_EQ(compared.records.size(), 2u);
  EXPECT_EQ(compared.records[1].key, "a.zip!/m0");
  // The two identical members are gone from the records but not from the count; the changed m0 is
  // the one that stays.
  EXPECT_EQ(compared.identical_files_left_out, 2u);
}

}  // namespace
}  // namespace quorvel::comparison::folder
