/*
 * Checks the patience diff from short letter sequences up to whole key lists. Letters become
 * identities, go through patience_diff(), and the resulting script is compared operation by
 * operation with the expected one; random sequences have no expected script, so script_problem()
 * judges whether theirs is valid. The steps beneath it, such as counting, pairing unique
 * identities, the rising run and interning, are tested on their own with small inputs that can be
 * followed by hand. The tests share no state, so they can run in whatever order.
 */
#include "core/sequence_diff/patience_diff.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/sequence_diff/edit_search.hpp"
#include "core/sequence_diff/intern.hpp"
#include "core/sequence_diff/sequence_diff_test_support.hpp"

namespace quorvel::comparison::sequence_diff {
namespace {

TEST(PatienceDiff, SmallSequences) {
  // The scripts are compared exactly, so a case also pins which of several equally long matches is
  // taken. In xcyd against xdyc all four letters are unique on both sides, but c, y and d stand in
  // reverse order, so x and just one of them can be matched: here c, at left 1 and right 3.
  const LetterCase cases[] = {
      {"", "", {}},
      {"", "abc", {insert_op(0, 0, 3)}},
      {"abc", "abc", {equal_op(0, 0, 3)}},
      // No identity occurs once on each side: the full search alone.
      {"aabb", "abab", {equal_op(0, 0, 1), insert_op(1, 1, 1), equal_op(1, 2, 2), delete_op(3, 1, 4)}},
      // The unique c and d stand in opposite orders: only one of them is kept as an anchor.
      {"abcabdab", "abdabcab", {equal_op(0, 0, 2), insert_op(2, 2, 3), equal_op(2, 5, 3), delete_op(5, 3, 8)}},
      {"xcyd", "xdyc", {equal_op(0, 0, 1), insert_op(1, 1, 2), equal_op(1, 3, 1), delete_op(2, 2, 4)}},
  };
  for (const LetterCase& c : cases) {
    const auto left = letter_ids(c.left);
    const auto right = letter_ids(c.right);
    const auto script = patience_diff(left, right, never_cancel());
    // A cancelled diff gives an empty optional, so this has to stop the test before the script is
    // dereferenced.
    ASSERT_TRUE(script) << c.left;
    EXPECT_EQ(*script, c.script) << c.left << " / " << c.right;
  }
}

TEST(PatienceDiff, WithoutUniqueIdentitiesItIsTheLineSearch) {
  const auto left = letter_ids("aabbab");
  const auto right = letter_ids("ababba");
  std::uint64_t budget = PATIENCE_STEP_BUDGET;
  // a and b occur three times on each side, so there are no anchors. The hook is then given no
  // equal run, and the last full search covers both sequences from 0, with the same budget as
  // here.
  EXPECT_EQ(*patience_diff(left, right, never_cancel()), diff_ids(left, right, budget, never_cancel()));
}

TEST(PatienceDiff, UniqueAnchorsWinOverALongerRepeatedMatch) {
  // The search alone would match the three b's; the patience diff keeps the unique u.
  const auto left = letter_ids("bbbu");
  const auto right = letter_ids("ubbb");
  const auto script = patience_diff(left, right, never_cancel());
  ASSERT_TRUE(script);
  // u is the one anchor, at left 3 and right 0. Searching up to it leaves left 0 to 3 against
  // nothing, which is the deletion; the final search from (3, 0) then matches u and inserts the
  // three b's.
  EXPECT_EQ(*script, (EditScript{delete_op(0, 3, 0), equal_op(3, 0, 1), insert_op(4, 1, 3)}));
  std::uint64_t budget = 1000;
  EXPECT_EQ(equal_count(diff_ids(left, right, budget, never_cancel())), 3u);
}

TEST(PatienceDiff, CancelledAtTheEndGivesNothing) {
  const auto ids = letter_ids("abc");
  int asked = 0;
  // Answers stop at the first question. Equal sequences are matched without the searches asking,
  // so that question is the one patience_diff() puts after its last search, and a finished result
  // is still dropped.
  const CancelCheck at_the_end = [&] { return ++asked == 1; };
  EXPECT_FALSE(patience_diff(ids, ids, at_the_end));
  EXPECT_EQ(asked, 1);
}

TEST(PatienceDiff, RandomSequencesGiveValidScripts) {
  // The fixed seed gives the same sequences in each run, so a failing round can be repeated by its
  // number.
  std::mt19937 random(7);
  for (int round = 0; round < 1000; ++round) {
    std::vector<Identity> left(random() % 20);
    std::vector<Identity> right(random() % 20);
    // 1 to 12 identities over lengths of 0 to 19: small alphabets give mostly repeats, larger ones
    // give anchors as well, and empty sides occur too.
    const Identity alphabet = 1 + random() % 12;
    for (Identity& id : left) id = random() % alphabet;
    for (Identity& id : right) id = random() % alphabet;
    const auto script = patience_diff(left, right, never_cancel());
    ASSERT_TRUE(script);
    ASSERT_EQ(script_problem(*script, left, right), "") << round;
  }
}

TEST(PatienceDiff, CountsAndUniquePositions) {
  const auto left = letter_ids("abcab");
  const auto right = letter_ids("cdb");
  // The size has to come from both sides, because positions_where() looks up an identity of one
  // side in the counts of the other. The largest here is d, which is 3 and occurs on the right
  // alone, hence 4 and the 0 at the end of the left counts.
  const std::size_t size = identity_count(left, right);
  EXPECT_EQ(size, 4u);
  const auto left_counts = value_counts(left, size);
  const auto right_counts = value_counts(right, size);
  EXPECT_EQ(left_counts, (std::vector<std::uint32_t>{2, 2, 1, 0}));
  // b occurs twice on the left: no anchor even though it occurs once on the right.
  EXPECT_EQ(positions_where(left, left_counts, right_counts), std::vector<std::size_t>{2});
  EXPECT_EQ(positions_where(right, left_counts, right_counts), std::vector<std::size_t>{0});
  EXPECT_EQ(unique_pairs(left, right), (std::vector<PositionPair>{{2, 0}}));
}

TEST(Intern, IdentitiesInOrderOfFirstAppearance) {
  const std::vector<std::string_view> left{"b", "a"};
  const std::vector<std::string_view> right{"a", "c"};
  TextInternTable table(left.size() + right.size());
  EXPECT_EQ(intern(left, table), (std::vector<Identity>{0, 1}));
  // The second list goes into the same table, so a keeps the 1 it got on the left and c takes the
  // next free number.
  EXPECT_EQ(intern(right, table), (std::vector<Identity>{1, 2}));
  EXPECT_EQ(table.size(), 3u);

  // The table grows past what it was sized for.
  TextInternTable small(1);
  std::vector<std::string> many;
  for (int i = 0; i < 1000; ++i) many.push_back(std::to_string(i % 700));
  const auto ids = intern(std::span<const std::string>(many), small);
  EXPECT_EQ(small.size(), 700u);
  // Keys repeat after 700 entries: entry 999 is the text of 999 - 700 = 299, which was numbered
  // 299 when it first came.
  EXPECT_EQ(ids[999], 299u);
}

TEST(BoundedDiff, KeysOfEachKind) {
  const std::vector<std::string> left{"one", "two", "three"};
  const std::vector<std::string> right{"one", "three", "four"};
  const EditScript expected{equal_op(0, 0, 1), delete_op(1, 1, 1), equal_op(2, 1, 1), insert_op(3, 2, 1)};
  EXPECT_EQ(bounded_diff(std::span<const std::string>(left), std::span<const std::string>(right)), expected);
  // Same pattern as the strings above, with 7, 8, 9 and 10 for one, two, three and four, so the
  // same script is expected.
  const std::vector<std::size_t> numbers_left{7, 8, 9};
  const std::vector<std::size_t> numbers_right{7, 9, 10};
  EXPECT_EQ(bounded_diff(std::span<const std::size_t>(numbers_left), std::span<const std::size_t>(numbers_right)),
            expected);
  // Item hashes, as the structured comparison aligns array items by.
  const std::vector<std::uint64_t> hashes_left{1, 2, 3, 4, 5};
  const std::vector<std::uint64_t> hashes_right{9, 1, 2, 3, 4, 5, 8};
  EXPECT_EQ(bounded_diff(std::span<const std::uint64_t>(hashes_left), std::span<const std::uint64_t>(hashes_right)),
            (EditScript{insert_op(0, 0, 1), equal_op(0, 1, 5), insert_op(5, 6, 1)}));
  EXPECT_EQ(bounded_diff(std::span<const std::size_t>(), std::span<const std::size_t>()), EditScript{});
  // Identities numbered by the caller: used as they are while dense, numbered again when sparse,
  // with the same script either way.
  const std::vector<Identity> dense_left{0, 1, 2};
  // The largest identity is 3, so the identity count is 4, within the 3 + 3 items of the lists,
  // and no table is built.
  const std::vector<Identity> dense_right{0, 2, 3};
  EXPECT_EQ(bounded_diff(std::span<const Identity>(dense_left), std::span<const Identity>(dense_right)), expected);
  const std::vector<Identity> sparse_left{70'000, 80'000, 90'000};
  // Here the identity count is 100,001 against 6 items. Interning first keeps the arrays indexed
  // by identity from growing to that size.
  const std::vector<Identity> sparse_right{70'000, 90'000, 100'000};
  EXPECT_EQ(bounded_diff(std::span<const Identity>(sparse_left), std::span<const Identity>(sparse_right)), expected);
}

TEST(LongestRisingRun, KeepsTheLongestIncreasingRun) {
  using Pairs = std::vector<PositionPair>;
  EXPECT_EQ(longest_rising_run(Pairs{}), Pairs{});
  // The right positions come as 5, 1, 2, 9, 3. The tails go from 5 to 1, then 1 2, then 1 2 9, and
  // at last 3 takes the place of 9; following the links back from 3 gives 1, 2, 3.
  EXPECT_EQ(longest_rising_run(Pairs{{0, 5}, {1, 1}, {2, 2}, {3, 9}, {4, 3}}), (Pairs{{1, 1}, {2, 2}, {4, 3}}));
  // Falling positions keep the run at length 1, and each pair replaces the tail before it, so the
  // last one is left.
  EXPECT_EQ(longest_rising_run(Pairs{{0, 3}, {1, 2}, {2, 1}}), (Pairs{{2, 1}}));
}

}  // namespace
}  // namespace quorvel::comparison::sequence_diff
