/*
 * Checks how two tables of archive members become a folder comparison's result, with entries built
 * in memory from short made-up digests. The table tests hand both sides to compare_entries and
 * read back the records, their order, the summary counts and the warnings. Another test runs a
 * filter over one table and the warnings keyed to its members. The last two start further out, one
 * from archive files written to a scratch folder, the other from listed members that repeat a
 * path. Cancellation is a callback, so its return value decides whether a comparison may go on.
 */
#include "engines/archive/entries.hpp"

#include <gtest/gtest.h>

#include "engines/archive/comparison.hpp"
#include "formats/archive/compression/compression_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::archive {
namespace {

using domain::FolderDifferenceType;
const CancelCheck entries_never = [] { return false; };

// The digest stands in for the content: equal digests mean equal files. The size is 1 by default
// and not 0, because empty files are not paired as moves.
ArchiveEntry member_file(std::string digest, std::uint64_t size = 1, std::optional<std::uint32_t> permissions = std::nullopt) {
  ArchiveEntry entry = file_entry(std::move(digest), size);
  entry.permissions = permissions;
  return entry;
}

// A failed comparison is reported here and gives an empty result, so the caller's checks still run
// instead of reading a value that is not there.
domain::FolderComparisonResult entries_compared(EntryTable left, EntryTable right, std::vector<warnings::SourceWarning> lw = {},
                                        std::vector<warnings::SourceWarning> rw = {}) {
  auto result = compare_entries(ScanResult{std::move(left), std::move(lw)}, ScanResult{std::move(right), std::move(rw)},
                                std::nullopt, std::nullopt, entries_never);
  EXPECT_TRUE(result.has_value());
  return result ? std::move(*result) : domain::FolderComparisonResult{};
}

TEST(CompareEntries, IdenticalMembersCanBeCountedWithoutBeingListed) {
  // A move, a change and identical members, listed in full and counted only: the same differences
  // in the same order, with the same summary.
  const auto tables = [] {
    // The tables are built anew for each call, since a comparison takes its tables over by move.
    return std::pair<EntryTable, EntryTable>{
        {{"a/moved", member_file("m", 5)}, {"b", member_file("1")}, {"c", member_file("same")}, {"d", directory_entry()}},
        {{"z/moved", member_file("m", 5)}, {"b", member_file("2")}, {"c", member_file("same")}, {"d", directory_entry()}}};
  };
  auto [left_full, right_full] = tables();
  auto [left_counted, right_counted] = tables();
  const auto full = compare_entries(ScanResult{std::move(left_full), {}}, ScanResult{std::move(right_full), {}}, std::nullopt,
                                    std::nullopt, entries_never);
  // The final 0 is the number of identical members to list, where the call above leaves the
  // default and lists them all.
  const auto counted = compare_entries(ScanResult{std::move(left_counted), {}}, ScanResult{std::move(right_counted), {}},
                                       std::nullopt, std::nullopt, entries_never, 0);
  ASSERT_TRUE(full.has_value());
  ASSERT_TRUE(counted.has_value());
  // A move keeps a record at both of its paths, so the five are a/moved, z/moved and b, then the
  // identical c and d.
  ASSERT_EQ(full->differences.size(), 5u);
  ASSERT_EQ(counted->differences.size(), 3u);
  // The shorter list sets the range, so this compares the three differences and leaves out the
  // identical records at the end of the full list. The size checks above must stay fatal, or the
  // second range could be read past its end.
  EXPECT_TRUE(std::equal(counted->differences.begin(), counted->differences.end(), full->differences.begin()));
  EXPECT_EQ(full->differences[3].relative_path, "c");
  EXPECT_EQ(full->differences[3].difference_type, FolderDifferenceType::Identical);
  EXPECT_EQ(counted->summary, full->summary);
  // Two records make up the move, yet the summary counts it once.
  EXPECT_EQ(counted->summary.moved, 1u);
  // Neither c nor d has a record here, but both are still counted.
  EXPECT_EQ(counted->identical, 2u);
  EXPECT_EQ(full->identical, 2u);
  EXPECT_EQ(counted->matched, full->matched);
  EXPECT_EQ(counted->warnings, full->warnings);
}

TEST(CompareEntries, KindsOfDifferenceAndTheirCounts) {
  ArchiveEntry locked = member_file("z");
  // An encrypted entry without a digest is one whose content could not be read. The right side has
  // a readable file under the same path, and the pair must come out as unverified, not as changed.
  locked.encrypted = true;
  locked.sha256.reset();
  const auto result = entries_compared(
      {{"a.txt", member_file("1")}, {"both", member_file("same")}, {"dir", directory_entry()}, {"enc", locked}, {"l", link_entry("x")},
       {"k", member_file("k")}, {"gone", member_file("g")}},
      {{"a.txt", directory_entry()}, {"both", member_file("same")}, {"dir", directory_entry()}, {"enc", member_file("z")},
       {"l", link_entry("y")}, {"k", member_file("K")}, {"new", member_file("n")}});
  // Looking records up by path keeps these checks free of the list's order; a path without a
  // record makes at() throw and fails the test.
  std::map<std::string, FolderDifferenceType> types;
  for (const auto& record : result.differences) types[record.relative_path] = record.difference_type;
  EXPECT_EQ(types.at("a.txt"), FolderDifferenceType::TypeConflict);
  EXPECT_EQ(types.at("both"), FolderDifferenceType::Identical);
  EXPECT_EQ(types.at("dir"), FolderDifferenceType::Identical);
  EXPECT_EQ(types.at("enc"), FolderDifferenceType::Unverified);
  EXPECT_EQ(types.at("l"), FolderDifferenceType::Changed);
  EXPECT_EQ(types.at("k"), FolderDifferenceType::Changed);
  EXPECT_EQ(types.at("gone"), FolderDifferenceType::Removed);
  EXPECT_EQ(types.at("new"), FolderDifferenceType::Added);
  // The three are a.txt, l and k: a file that became a folder counts as changed here, and
  // type_changes stays 0.
  EXPECT_EQ(result.summary.changed, 3u);
  EXPECT_EQ(result.summary.type_changes, 0u);
  EXPECT_EQ(result.summary.warnings, 1u);
  EXPECT_EQ(result.summary.unverified_warnings, 1u);
  // Three changed, one added, one removed and one unverified make 6; the two identical members are
  // left out of the total.
  EXPECT_EQ(result.summary.total, 6u);
  EXPECT_EQ(result.identical, 2u);
  EXPECT_EQ(result.differences.back().difference_type, FolderDifferenceType::Identical);
  const auto& added = *std::find_if(result.differences.begin(), result.differences.end(),
                                    [](const auto& r) { return r.relative_path == "new"; });
  EXPECT_EQ(added.right_relative_path, "new");
  // An added member has no path on the left, which is told by an absent value and not by an empty
  // text.
  EXPECT_EQ(added.left_relative_path, std::nullopt);
  EXPECT_EQ(added.right_size, 1u);
  EXPECT_EQ(added.description, "Archive entry exists only on the right");
}

TEST(CompareEntries, EmptyTablesMovesAndNaturalOrder) {
  const auto empty = entries_compared({}, {});
  EXPECT_TRUE(empty.differences.empty());
  EXPECT_EQ(empty.page_size, 1u);
  // The files file2 and file10 share one digest, but each has its own path on both sides, so
  // neither is taken for a move.
  const auto moved = entries_compared({{"docs/a.txt", member_file("c", 5)}, {"file10", member_file("1")}, {"file2", member_file("1")}},
                              {{"docs/b.txt", member_file("c", 5)}, {"file10", member_file("1")}, {"file2", member_file("1")}});
  EXPECT_EQ(moved.summary.moved, 1u);
  EXPECT_EQ(moved.summary.added, 0u);
  EXPECT_EQ(moved.summary.removed, 0u);
  // The total counts the move once, while the list below holds four records: two for the move and
  // two for the identical files.
  EXPECT_EQ(moved.summary.total, 1u);
  ASSERT_EQ(moved.differences.size(), 4u);
  // Numbers in names are compared by value, so 2 comes before 10; plain text order would put
  // file10 first, as the character 1 sorts before 2.
  EXPECT_EQ(moved.differences[2].relative_path, "file2");
  EXPECT_EQ(moved.differences[3].relative_path, "file10");
  // Equal digests say nothing about empty files, which all have the same content, so this pair
  // stays one removal and one addition.
  const auto empty_files = entries_compared({{"a", member_file("e", 0)}}, {{"b", member_file("e", 0)}});
  EXPECT_EQ(empty_files.summary.moved, 0u);
}

TEST(CompareEntries, WarningsPairedListedOnceAndCapped) {
  using W = warnings::SourceWarning;
  // Both sides carry the same keyed warning and the same plain one. The plain text is listed once,
  // the keyed text once for each side, and since the keys match nothing is added to the total.
  const auto paired = entries_compared({}, {}, {W::paired("dup", "a\0x"), W::plain("general")},
                               {W::paired("dup", "a\0x"), W::plain("general")});
  EXPECT_EQ(paired.warnings, (std::vector<std::string>{"dup", "general", "dup"}));
  EXPECT_EQ(paired.summary.total, 0u);
  // With its key on one side alone, the same warning counts as an unverified difference.
  const auto one_side = entries_compared({}, {}, {W::paired("dup", "a\0x")});
  EXPECT_EQ(one_side.summary.unverified_warnings, 1u);
  EXPECT_EQ(one_side.summary.total, 1u);
  std::vector<W> many;
  // The texts are all different, so no warning is dropped as a repeat before the cap applies.
  for (int i = 0; i < 1500; ++i) many.push_back(W::plain("w" + std::to_string(i)));
  const auto capped = entries_compared({}, {}, many);
  // Of 1500 warnings 1000 are listed, and a closing sentence stands for the other 500. That
  // sentence counts as a warning too, which gives 1001.
  EXPECT_EQ(capped.warnings.size(), 1001u);
  EXPECT_EQ(capped.warnings.back(), "500 more warnings about the sources are not listed");
  EXPECT_EQ(capped.summary.warnings, 1001u);
}

TEST(CompareEntries, PermissionSentences) {
  // Content is equal and the modes differ, so the result is a sentence and no difference. The
  // modes are octal and are printed without the leading zero.
  const auto one = entries_compared({{"a", member_file("1", 1, 0755)}}, {{"a", member_file("1", 1, 0644)}});
  EXPECT_EQ(one.warnings, (std::vector<std::string>{"The permissions of a differ, 755 and 644; archive permissions are not compared"}));
  EXPECT_EQ(one.summary.total, 0u);
  const auto three = entries_compared({{"a", member_file("1", 1, 0755)}, {"b", member_file("1", 1, 0700)}, {"c", member_file("1", 1, 0600)}},
                              {{"a", member_file("1", 1, 0644)}, {"b", member_file("1", 1, 0644)}, {"c", member_file("1", 1, 0644)}});
  // Several differing entries share one sentence. It names the first with its two modes and counts
  // the others, here b and c, whose own modes are not shown.
  EXPECT_EQ(three.warnings.back(),
            "The permissions of a and 2 more entries differ, as 755 and 644; archive permissions are not compared");
  EXPECT_EQ(three.summary.warnings, 0u);
}

TEST(CompareEntries, CancellationBeforeTheFirstPath) {
  // The callback asks to cancel from its first call, so the comparison must end in an error even
  // with a single member to look at.
  auto result = compare_entries(ScanResult{{{"a", member_file("1")}}, {}}, ScanResult{}, std::nullopt, std::nullopt, [] { return true; });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Comparison canceled");
}

TEST(RetainMembers, DropsMembersAndTheWarningsKeyedToThem) {
  EntryTable entries{{"a", member_file("1")}, {"dir", directory_entry()}, {"dir/b", member_file("2")}};
  // The length 6 keeps the zero character inside the key; taken from the literal alone, the text
  // would end after the a. The part before that character is the member path the warning belongs
  // to.
  std::vector<warnings::SourceWarning> found{warnings::SourceWarning::paired("about a", std::string("a\0file", 6)),
                                             warnings::SourceWarning::paired("about dir/b", "dir/b"),
                                             warnings::SourceWarning::plain("general")};
  const MemberFilter filter = [](const std::filesystem::path&, std::optional<std::string_view>,
                                 const std::vector<std::pair<std::string, bool>>& members) {
    std::vector<bool> keep;
    // One flag is pushed for each member in the order given, because the caller matches flags to
    // members by position.
    for (const auto& [path, folder] : members) keep.push_back(path != "a" && path != "dir");
    return keep;
  };
  retain_members(entries, found, "x.zip", std::nullopt, filter);
  EXPECT_EQ(entries.size(), 1u);
  // Dropping dir does not drop dir/b: each member goes by its own flag, and the warning keyed to
  // dir/b stays as well.
  EXPECT_TRUE(entries.contains("dir/b"));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].message, "about dir/b");
  EXPECT_EQ(found[1].message, "general");
}

TEST(CompareWindow, SidesOfErrorsAndCancellation) {
  using compression::TarHeader;
  file_io::ScratchFolder folder;
  const auto good = folder.write("a.tar", compression::tar_member(TarHeader{"a", '0', 1}, "x") + compression::tar_end());
  // Starts like a ZIP member header and then breaks off, so the file looks like an archive but
  // cannot be read. The space also ends the hex escape, which would otherwise take in the c as a
  // further digit.
  const auto bad = folder.write("b.zip", "PK\x03\x04 cut");
  const auto right_bad = compare_window(good, bad, {}, nullptr, entries_never);
  ASSERT_FALSE(right_bad);
  EXPECT_TRUE(right_bad.error().message().starts_with("The right archive could not be read safely: ")) << right_bad.error().message();
  // With both sides unreadable, the error names the left one.
  const auto both_bad = compare_window(bad, bad, {}, nullptr, entries_never);
  ASSERT_FALSE(both_bad);
  EXPECT_TRUE(both_bad.error().message().starts_with("The left archive could not be read safely: "));
  // Both archives are readable here, so the error can come from the cancellation alone.
  const auto canceled = compare_window(good, good, {}, nullptr, [] { return true; });
  ASSERT_FALSE(canceled);
  EXPECT_EQ(canceled.error().message(), "Comparison canceled");
  EXPECT_TRUE(lists_entries(good));
  EXPECT_FALSE(lists_entries(bad));
}

TEST(CompareMembers, TheLastOfARepeatedPathWins) {
  // Digest 1 is replaced by digest 2, which matches the right side. Had the first one been kept,
  // the result would be a change and not an identical member.
  ListedMembers left{{{"a", "file", 1, "1", std::nullopt, false}, {"a", "file", 1, "2", std::nullopt, false}}, {}};
  ListedMembers right{{{"a", "file", 1, "2", std::nullopt, false}}, {}};
  auto result = compare_members(std::move(left), std::move(right), entries_never);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->summary.total, 0u);
  EXPECT_EQ(result->identical, 1u);
}

}  // namespace
}  // namespace quorvel::comparison::archive
