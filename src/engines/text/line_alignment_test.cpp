#include "engines/text/line_alignment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/text/text_alignment_test_support.hpp"

namespace quorvel::comparison::text {
namespace {

// Two sequences of `length` items that differ everywhere but share `shared` items, each once
// on each side and in the same order, spread evenly.
struct EverywhereDifferent {
  EverywhereDifferent(LineId length, LineId shared) {
    const LineId every = length / shared;
    for (LineId i = 0; i < length; ++i) {
      const bool common = i % every == every / 2 && i / every < shared;
      left.push_back(common ? i : 1'000'000 + i);
      right.push_back(common ? i : 2'000'000 + i);
    }
  }
  std::vector<LineId> left;
  std::vector<LineId> right;
};

TEST(DiffLineIds, UniqueLineFallbackWhenTheBudgetRunsOut) {
  // 600 shared lines out of 2,000: more than a quarter, so the gaps between them are aligned.
  const EverywhereDifferent texts(2000, 600);
  ALIGNMENT_CUT_SHORT = false;
  std::uint64_t budget = 500;
  const EditScript script = diff_line_ids(texts.left, texts.right, budget, never_cancel());
  EXPECT_EQ(budget, 0u);
  EXPECT_FALSE(ALIGNMENT_CUT_SHORT);
  EXPECT_EQ(script_problem(script, texts.left, texts.right), "");
  EXPECT_EQ(equal_count(script), 600u);

  // 100 shared lines are fewer than a quarter: the first answer stays and says so.
  const EverywhereDifferent sparse(2000, 100);
  budget = 500;
  const EditScript first = diff_line_ids(sparse.left, sparse.right, budget, never_cancel());
  EXPECT_TRUE(ALIGNMENT_CUT_SHORT);
  EXPECT_EQ(script_problem(first, sparse.left, sparse.right), "");
  EXPECT_EQ(first, EditScript{replace_op(0, 2000, 0, 2000)});

  // With budget left the first answer is the answer.
  ALIGNMENT_CUT_SHORT = false;
  budget = LINE_STEP_BUDGET;
  EXPECT_EQ(equal_count(diff_line_ids(sparse.left, sparse.right, budget, never_cancel())), 100u);
  EXPECT_GT(budget, 0u);
  EXPECT_FALSE(ALIGNMENT_CUT_SHORT);
}

TEST(DiffLineIds, CancelAroundTheFallback) {
  const EverywhereDifferent texts(2000, 600);
  // A stop right after the spent search returns the first answer without the flag.
  ALIGNMENT_CUT_SHORT = false;
  std::uint64_t budget = 500;
  const CancelCheck stop = [] { return true; };
  EXPECT_EQ(diff_line_ids(texts.left, texts.right, budget, stop), EditScript{replace_op(0, 2000, 0, 2000)});
  EXPECT_FALSE(ALIGNMENT_CUT_SHORT);

  // A stop during the retry returns the first answer with the flag.
  int asked = 0;
  const CancelCheck later = [&] { return ++asked > 3; };
  budget = 500;
  EXPECT_EQ(diff_line_ids(texts.left, texts.right, budget, later), EditScript{replace_op(0, 2000, 0, 2000)});
  EXPECT_TRUE(ALIGNMENT_CUT_SHORT);
}

TEST(DiffKeysWithBudget, AsksTheCancelCheckFirst) {
  const std::vector<std::string> left{"a", "b"};
  const std::vector<std::string> right{"a", "c"};
  const CancelCheck stop = [] { return true; };
  EXPECT_EQ(diff_keys_with_budget(left, right, stop), EditScript{});
  EXPECT_EQ(diff_keys_with_budget(left, right, never_cancel()), (EditScript{equal_op(0, 0, 1), replace_op(1, 1, 1, 1)}));
}


TEST(DiffSegment, AppendsInWholeSequencePositions) {
  const auto left = letter_ids("abcdef");
  const auto right = letter_ids("abxdef");
  EditScript script{equal_op(0, 0, 2)};
  const std::uint64_t left_budget = diff_segment(left, right, 2, 4, 2, 4, 100, never_cancel(), script);
  EXPECT_LT(left_budget, 100u);
  EXPECT_EQ(script, (EditScript{equal_op(0, 0, 2), replace_op(2, 1, 2, 1), equal_op(3, 3, 1)}));
  EXPECT_EQ(diff_segment(left, right, 4, 4, 4, 4, 7, never_cancel(), script), 7u);
  EXPECT_EQ(script.size(), 3u);
}

TEST(AlignIds, AnchorsSplitTheStretches) {
  const auto left = letter_ids("abcabc");
  const auto right = letter_ids("cabxab");
  // Without anchors: a shortest script.
  auto plain = align_ids(left, right, {}, never_cancel());
  ASSERT_TRUE(plain);
  EXPECT_EQ(script_problem(*plain, left, right), "");

  // Left 3 (c) with right 4 (x): paired as a replacement, the stretches before and after aligned
  // apart.
  const std::vector<Anchor> anchors{{2, 3, true}};
  const auto anchored = align_ids(left, right, anchors, never_cancel());
  ASSERT_TRUE(anchored);
  EXPECT_EQ(script_problem(*anchored, left, right), "");
  EXPECT_EQ(*anchored, (EditScript{insert_op(0, 0, 1), equal_op(0, 1, 2), replace_op(2, 1, 3, 1), equal_op(3, 4, 2),
                                   delete_op(5, 1, 6)}));

  // An anchor that names no compared line only splits.
  const std::vector<Anchor> split_only{{3, 3, false}};
  const auto split = align_ids(left, right, split_only, never_cancel());
  ASSERT_TRUE(split);
  EXPECT_EQ(script_problem(*split, left, right), "");

  // Asked before each stretch.
  int asked = 0;
  const CancelCheck count = [&] { return ++asked > 1; };
  EXPECT_FALSE(align_ids(left, right, anchors, count));
  EXPECT_EQ(asked, 2);
}

TEST(AlignValues, InternsBothSidesTogether) {
  const std::vector<std::string_view> left{"one", "two", "three"};
  const std::vector<std::string_view> right{"one", "2", "three"};
  const auto script = align_values(left, right, {}, never_cancel());
  ASSERT_TRUE(script);
  EXPECT_EQ(*script, (EditScript{equal_op(0, 0, 1), replace_op(1, 1, 1, 1), equal_op(2, 2, 1)}));
}

}  // namespace
}  // namespace quorvel::comparison::text
