#include "engines/conflict_bases/conflict_bases.hpp"

#include <gtest/gtest.h>

#include "engines/merge/line_merge.hpp"
#include "formats/conflict_markers/conflict_markers.hpp"

namespace quorvel::comparison::conflict_bases {
namespace {

namespace sd = sequence_diff;
using Op = sd::EditOperation;

// A two-way marked text of the three files, and the regions resolve reads from it.
struct Marked {
  std::string text;
  std::vector<domain::MergeConflictRegion> regions;
};

Marked two_way_marked(std::string_view base, std::string_view ours, std::string_view theirs) {
  const merge::ConflictLabels labels{"ours", "theirs", std::nullopt};
  Marked marked;
  marked.text = merge::merge_marked(base, ours, theirs, labels, false).merged;
  auto resolved = conflict_markers::resolve(marked.text);
  if (resolved) marked.regions = resolved->result.conflict_regions;
  return marked;
}

TEST(ConflictBases, EveryRegionGetsTheBaseItReplaced) {
  const std::string base = "head\none\ntwo\nkeep\nthree\nfour\ntail\n";
  const std::string ours = "head\nONE\ntwo\nkeep\nthree\nFOUR\ntail\n";
  const std::string theirs = "head\n1\ntwo\nkeep\nthree\n4\n4b\ntail\n";
  const Marked marked = two_way_marked(base, ours, theirs);
  ASSERT_EQ(marked.regions.size(), 2u);
  const auto expected = merge::merge_marked(base, ours, theirs, std::nullopt, false).conflict_regions;
  const auto bases = conflict_bases(marked.text, marked.regions, base, ours, theirs);
  ASSERT_EQ(bases.size(), 2u);
  EXPECT_EQ(bases[0], expected[0].base);
  EXPECT_EQ(bases[1], expected[1].base);
  EXPECT_EQ(bases[0], "one\n");
  EXPECT_EQ(bases[1], "four\n");
}

TEST(ConflictBases, AnEmptyOursSectionIsPlacedByTheDiffs) {
  const Marked marked = two_way_marked("a\nb\nc\nd\n", "a\nd\n", "a\nB\nc\nd\n");
  ASSERT_EQ(marked.regions.size(), 1u);
  ASSERT_EQ(marked.regions[0].ours, "");
  const auto bases = conflict_bases(marked.text, marked.regions, "a\nb\nc\nd\n", "a\nd\n", "a\nB\nc\nd\n");
  EXPECT_EQ(bases, (std::vector<std::optional<std::string>>{"b\nc\n"}));
}

TEST(ConflictBases, InsertionsAtOnePlaceHaveAnEmptyBase) {
  const Marked marked = two_way_marked("a\nb\n", "a\nx\nb\n", "a\ny\nb\n");
  ASSERT_EQ(marked.regions.size(), 1u);
  const auto bases = conflict_bases(marked.text, marked.regions, "a\nb\n", "a\nx\nb\n", "a\ny\nb\n");
  EXPECT_EQ(bases, (std::vector<std::optional<std::string>>{""}));
}

TEST(ConflictBases, NothingWhereTheBlocksCannotBePlaced) {
  const std::string base = "a\nb\nc\n";
  const std::string ours = "a\nB1\nc\n";
  const std::string theirs = "a\nB2\nc\n";
  Marked marked = two_way_marked(base, ours, theirs);
  ASSERT_EQ(marked.regions.size(), 1u);
  // The block edited away.
  const std::string edited = "a\nB1\nc\n";
  EXPECT_EQ(conflict_bases(edited, marked.regions, base, ours, theirs), (std::vector<std::optional<std::string>>{std::nullopt}));
  // A block that does not start a line.
  const std::string joined = "a" + marked.text.substr(2);
  EXPECT_EQ(conflict_bases(joined, marked.regions, base, ours, theirs), (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST(ConflictBases, AMarkThenTheBlockAtOnce) {
  const std::string base = "\xEF\xBB\xBF" "b\nz\n";
  const std::string ours = "\xEF\xBB\xBF" "o\nz\n";
  const std::string theirs = "\xEF\xBB\xBF" "t\nz\n";
  const Marked marked = two_way_marked(base, ours, theirs);
  ASSERT_TRUE(marked.text.starts_with("\xEF\xBB\xBF<<<<<<< ours\n"));
  ASSERT_EQ(marked.regions.size(), 1u);
  EXPECT_EQ(conflict_bases(marked.text, marked.regions, base, ours, theirs),
            (std::vector<std::optional<std::string>>{"b\n"}));
}

TEST(ConflictBasesBoundary, WindowsOfPlaces) {
  // old [a b c d e] to new [a X c e]: equal a, b replaced by X, equal c, d deleted, equal e.
  const sd::EditScript diff{Op::equal(0, 0, 1), Op::replacement(1, 1, 1, 1), Op::equal(2, 2, 1), Op::deletion(3, 1, 3),
                            Op::equal(4, 3, 1)};
  EXPECT_EQ(boundary(diff, 0), (Window{0, 0}));
  EXPECT_EQ(boundary(diff, 1), (Window{1, 1}));
  EXPECT_EQ(boundary(diff, 3), (Window{3, 4}));
  EXPECT_EQ(boundary(diff, 4), (Window{5, 5}));
  EXPECT_EQ(boundary(diff, 5), std::nullopt);
  // An insertion's ends are its old start; inside it there is no place.
  const sd::EditScript inserted{Op::equal(0, 0, 1), Op::insertion(1, 1, 2), Op::equal(1, 3, 1)};
  EXPECT_EQ(boundary(inserted, 1), (Window{1, 1}));
  EXPECT_EQ(boundary(inserted, 3), (Window{1, 1}));
  EXPECT_EQ(boundary(inserted, 2), std::nullopt);
  // A replacement of unequal lengths: its new start is the old start, its new end the old end.
  const sd::EditScript uneven{Op::replacement(0, 2, 0, 3)};
  EXPECT_EQ(boundary(uneven, 0), (Window{0, 0}));
  EXPECT_EQ(boundary(uneven, 3), (Window{2, 2}));
  EXPECT_EQ(boundary(uneven, 1), std::nullopt);
  EXPECT_EQ(boundary(sd::EditScript{}, 0), (Window{0, 0}));
  EXPECT_EQ(boundary(sd::EditScript{}, 1), std::nullopt);
}

TEST(ConflictBasesBoundary, ASectionFoundOnceOnly) {
  const std::vector<std::string_view> file{"x\n", "x\n", "y\n"};
  const std::vector<std::string_view> rebuilt{"x\n", "y\n"};
  // The first "x" deleted: the section may start at 0 or 1, and "x" fits at both.
  const sd::EditScript first_deleted{Op::deletion(0, 1, 0), Op::equal(1, 0, 2)};
  EXPECT_EQ(find_in_file(first_deleted, file, rebuilt, 0, 1), std::nullopt);
  const sd::EditScript second_deleted{Op::equal(0, 0, 1), Op::deletion(1, 1, 1), Op::equal(2, 1, 1)};
  EXPECT_EQ(find_in_file(second_deleted, file, rebuilt, 0, 1), (std::pair{Window{0, 0}, Window{1, 1}}));
  // An empty section takes the window of its place for both ends.
  EXPECT_EQ(find_in_file(first_deleted, file, rebuilt, 0, 0), (std::pair{Window{0, 1}, Window{0, 1}}));
}

}  // namespace
}  // namespace quorvel::comparison::conflict_bases
