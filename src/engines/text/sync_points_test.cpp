#include "engines/text/sync_points.hpp"

#include <gtest/gtest.h>

#include "engines/text/text_alignment_test_support.hpp"

namespace quorvel::comparison::text {
namespace {

using Points = std::vector<domain::SyncPoint>;

TEST(CheckSyncPoints, Messages) {
  struct Case {
    Points points;
    std::optional<std::string> message;
  };
  Points thousand;
  for (std::uint64_t i = 1; i <= 1000; ++i) thousand.push_back({i, i});
  Points too_many = thousand;
  too_many.push_back({1001, 1001});
  const Case cases[] = {
      {{}, std::nullopt},
      {thousand, std::nullopt},
      {too_many, "A comparison takes at most 1000 aligned lines; 1001 were given"},
      {{{0, 5}}, "Left line 0 and right line 5 cannot be aligned: lines are numbered from 1"},
      {{{5, 0}}, "Left line 5 and right line 0 cannot be aligned: lines are numbered from 1"},
      {{{3, 9}, {5, 2}},
       "Left line 5 and right line 2 cannot be aligned: they would cross the alignment of left line 3 with right line 9. "
       "Aligned lines keep the same order on both sides"},
      {{{5, 2}, {3, 9}},
       "Left line 5 and right line 2 cannot be aligned: they would cross the alignment of left line 3 with right line 9. "
       "Aligned lines keep the same order on both sides"},
      {{{4, 7}, {4, 7}}, "Left line 4 is aligned with both right line 7 and right line 7; a line can be aligned only once"},
      {{{2, 5}, {2, 7}}, "Left line 2 is aligned with both right line 5 and right line 7; a line can be aligned only once"},
      {{{8, 6}, {2, 6}}, "Right line 6 is aligned with both left line 2 and left line 8; a line can be aligned only once"},
      {{{1, 1}, {2, 3}, {3, 2}},
       "Left line 3 and right line 2 cannot be aligned: they would cross the alignment of left line 2 with right line 3. "
       "Aligned lines keep the same order on both sides"},
      {{{2, 7}, {4, 5}},
       "Left line 4 and right line 5 cannot be aligned: they would cross the alignment of left line 2 with right line 7. "
       "Aligned lines keep the same order on both sides"},
      // The first problem in the order of the checks wins: a line 0 before a crossing.
      {{{3, 9}, {5, 2}, {0, 1}}, "Left line 0 and right line 1 cannot be aligned: lines are numbered from 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(check_sync_points(c.points), c.message) << c.points.size();
}

TEST(CheckSyncPoints, LinesWithinTheTexts) {
  // Two lines without a final line break: line 3 is past the end; with one it is the empty
  // last line.
  const SyncLineCounts open{{2, false}, {10, true}};
  const SyncLineCounts closed{{2, true}, {10, true}};
  EXPECT_EQ(check_sync_points(Points{{3, 1}}, open), "Left line 3 and right line 1 cannot be aligned: the left text has 2 lines");
  EXPECT_EQ(check_sync_points(Points{{3, 1}}, closed), std::nullopt);
  EXPECT_EQ(check_sync_points(Points{{1, 12}}, closed), "Left line 1 and right line 12 cannot be aligned: the right text has 10 lines");
  const SyncLineCounts one_line{{1, false}, {0, true}};
  EXPECT_EQ(check_sync_points(Points{{2, 1}}, one_line), "Left line 2 and right line 1 cannot be aligned: the left text has 1 line");
  // An empty text has one, empty, line.
  EXPECT_EQ(check_sync_points(Points{{1, 1}}, one_line), std::nullopt);
  EXPECT_EQ(check_sync_points(Points{{1, 2}}, one_line), "Left line 1 and right line 2 cannot be aligned: the right text has 0 lines");
  // Points are checked in the order given, each on both sides before the next.
  EXPECT_EQ(check_sync_points(Points{{1, 20}, {0, 1}}, closed),
            "Left line 1 and right line 20 cannot be aligned: the right text has 10 lines");
}

TEST(SortedSyncPoints, StableByLeftThenRight) {
  EXPECT_EQ(sorted_sync_points(Points{{5, 2}, {3, 9}, {3, 1}, {3, 9}}), (Points{{3, 1}, {3, 9}, {3, 9}, {5, 2}}));
}

TEST(Anchors, FindTheComparedLines) {
  // Left lines 0, 1, 3, 4 are compared (line 2, numbered 3, is left out); right lines 0 to 5.
  const std::vector<std::size_t> left_kept{0, 1, 3, 4};
  const std::vector<std::size_t> right_kept{0, 1, 2, 3, 4, 5};
  EXPECT_EQ(anchors(Points{{3, 5}, {2, 2}}, left_kept, right_kept),
            (std::vector<Anchor>{{1, 1, true}, {2, 4, false}}));
  // Past the last compared line: the key count, and no pair.
  EXPECT_EQ(anchors(Points{{6, 7}}, left_kept, right_kept), (std::vector<Anchor>{{4, 6, false}}));
}

TEST(DiffAlignedKeys, HonoursTheAlignments) {
  const std::vector<std::string> left{"a", "b", "c", "d"};
  const std::vector<std::string> right{"a", "c", "b", "d"};
  const std::vector<std::size_t> lines{0, 1, 2, 3};
  // Without alignments b or c is matched.
  const EditScript plain = diff_aligned_keys(left, lines, right, lines, {});
  EXPECT_EQ(equal_count(plain), 3u);

  // Left 3 (c) with right 2 (c): exact alignment, so b is removed and added around it.
  const EditScript aligned = diff_aligned_keys(left, lines, right, lines, Points{{3, 2}});
  EXPECT_EQ(aligned, (EditScript{equal_op(0, 0, 1), delete_op(1, 1, 1), equal_op(2, 1, 1), insert_op(3, 2, 1),
                                 equal_op(3, 3, 1)}));

  // Exactly aligned lines whose keys differ are a one-key replacement.
  EXPECT_EQ(diff_aligned_keys(left, lines, right, lines, Points{{2, 4}}),
            (EditScript{equal_op(0, 0, 1), insert_op(1, 1, 2), replace_op(1, 1, 3, 1), delete_op(2, 2, 4)}));

  // Alignments that do not pass the checks are left aside.
  EXPECT_EQ(diff_aligned_keys(left, lines, right, lines, Points{{3, 2}, {3, 3}}), plain);
}

TEST(DiffAlignedKeys, AlignedLineWithoutKeyOnlyCuts) {
  // Left line 2 takes no part: the alignment (2, 2) cuts both lists before "x" and "y".
  const std::vector<std::string> left{"x", "q"};
  const std::vector<std::size_t> left_lines{0, 2};
  const std::vector<std::string> right{"y", "x", "q"};
  const std::vector<std::size_t> right_lines{0, 1, 2};
  EXPECT_EQ(diff_aligned_keys(left, left_lines, right, right_lines, Points{{2, 2}}),
            (EditScript{replace_op(0, 1, 0, 1), insert_op(1, 1, 1), equal_op(1, 2, 1)}));
}

TEST(DiffAlignedKeys, PositionalPassOnReplacements) {
  // With no step to spend and no key once on each side, the whole stretch is one replacement;
  // keys that agree at the same offsets come out equal.
  const std::vector<std::string> left{"a", "b", "a", "b"};
  const std::vector<std::string> right{"b", "b", "a", "a"};
  const std::vector<std::size_t> lines{0, 1, 2, 3};
  EXPECT_EQ(diff_aligned_keys(left, lines, right, lines, {}, 0),
            (EditScript{replace_op(0, 1, 0, 1), equal_op(1, 1, 2), replace_op(3, 1, 3, 1)}));
  const std::vector<std::string> longer{"b", "b", "a", "a", "c", "c"};
  EXPECT_EQ(diff_aligned_keys(left, lines, longer, {}, {}, 0),
            (EditScript{replace_op(0, 1, 0, 1), equal_op(1, 1, 2), replace_op(3, 1, 3, 3)}));
  const std::vector<std::string> shorter{"b", "b", "a"};
  EXPECT_EQ(diff_aligned_keys(left, lines, shorter, {}, {}, 0),
            (EditScript{replace_op(0, 1, 0, 1), equal_op(1, 1, 2), delete_op(3, 1, 3)}));
}

}  // namespace
}  // namespace quorvel::comparison::text
