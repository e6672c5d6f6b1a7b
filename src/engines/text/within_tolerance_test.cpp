#include "engines/text/within_tolerance.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engines/text/line_alignment.hpp"
#include "engines/text/text_alignment_test_support.hpp"

namespace quorvel::comparison::text {
namespace {

// One side's lines with their wordings and numbers, kept alive for the views.
struct NumberedLines {
  explicit NumberedLines(std::vector<std::string> lines)
      : texts(std::move(lines)), text_views(texts.begin(), texts.end()),
        taken(text_numbers::numbers_taken_out_of_all(text_views)),
        wording_views(taken.wordings.begin(), taken.wordings.end()) {}
  LinesWithNumbers view() const { return {text_views, wording_views, taken.numbers}; }

  std::vector<std::string> texts;
  std::vector<std::string_view> text_views;
  text_numbers::NumbersOfLines taken;
  std::vector<std::string_view> wording_views;
};

// The plain line diff of two sides, as the comparison hands it over.
EditScript plain_script(const NumberedLines& left, const NumberedLines& right) {
  return *align_values(left.text_views, right.text_views, {}, never_cancel());
}

TEST(ChangesWithinTolerance, AlikeLinesBecomeEqual) {
  struct Case {
    const char* name;
    std::vector<std::string> left;
    std::vector<std::string> right;
    double tolerance;
    EditScript script;
  };
  const Case cases[] = {
      {"no changes", {"a", "b 1"}, {"a", "b 1"}, 0, {equal_op(0, 0, 2)}},
      {"two empty sides", {}, {}, 0, {}},
      {"within", {"x", "total 10", "y"}, {"x", "total 10.4", "y"}, 0.5, {equal_op(0, 0, 3)}},
      {"beyond", {"x", "total 10", "y"}, {"x", "total 10.4", "y"}, 0.3,
       {equal_op(0, 0, 1), replace_op(1, 1, 1, 1), equal_op(2, 2, 1)}},
      {"every changed line within", {"t 1", "a", "t 2", "u 3"}, {"t 1.1", "a", "t 2.1", "u 3.1"}, 0.2,
       {equal_op(0, 0, 4)}},
      {"an alike line inside a bigger change", {"k", "v 1", "k"}, {"k", "new", "v 1.01", "k"}, 0.1,
       {equal_op(0, 0, 1), insert_op(1, 1, 1), equal_op(1, 2, 2)}},
      // Pairing v with v would cost as many changes as replacing both lines: no pair.
      {"a pair that saves nothing", {"k", "v 1", "w 2", "k"}, {"k", "new", "v 1.01", "k"}, 0.1,
       {equal_op(0, 0, 1), replace_op(1, 2, 1, 2), equal_op(3, 3, 1)}},
  };
  for (const Case& c : cases) {
    const NumberedLines left(c.left);
    const NumberedLines right(c.right);
    EXPECT_EQ(changes_within_tolerance(plain_script(left, right), left.view(), right.view(), c.tolerance), c.script)
        << c.name;
  }
}

TEST(ChangesWithinTolerance, WordingDiffWinsWhenItPairsMore) {
  // The plain diff can only match one "sep"; the diff of the wordings lines up the numbered
  // lines, which are within the tolerance.
  const NumberedLines left({"n 1", "sep", "n 2"});
  const NumberedLines right({"sep", "n 1.1", "sep", "n 2.1"});
  const EditScript plain = plain_script(left, right);
  EXPECT_EQ(equal_count(plain), 1u);
  EXPECT_EQ(changes_within_tolerance(plain, left.view(), right.view(), 0.2),
            (EditScript{insert_op(0, 0, 1), equal_op(0, 1, 3)}));
}

TEST(ChangesWithinTolerance, KeepsTheFlagWhenTheWordingScriptIsNotTaken) {
  const NumberedLines left({"a 1", "b"});
  const NumberedLines right({"a 5", "c"});
  ALIGNMENT_CUT_SHORT = true;
  const EditScript joined = changes_within_tolerance(plain_script(left, right), left.view(), right.view(), 1);
  EXPECT_EQ(joined, EditScript{replace_op(0, 2, 0, 2)});
  EXPECT_TRUE(ALIGNMENT_CUT_SHORT);
  ALIGNMENT_CUT_SHORT = false;
  changes_within_tolerance(plain_script(left, right), left.view(), right.view(), 1);
  EXPECT_FALSE(ALIGNMENT_CUT_SHORT);
}

TEST(ChangesJoined, PureRunsSlideNextToAChangeOfTheOtherKind) {
  struct Case {
    const char* name;
    std::vector<std::string> left;
    std::vector<std::string> right;
    EditScript given;
    EditScript joined;
  };
  const Case cases[] = {
      // The removed "s, v 1" could as well stand one line higher, next to the added "v 1.5".
      {"up", {"s", "v 1", "s"}, {"v 1.5", "s"}, {insert_op(0, 0, 1), equal_op(0, 1, 1), delete_op(1, 2, 2)},
       {delete_op(0, 1, 0), equal_op(1, 0, 2)}},
      // The removed "s, v 1" could as well stand one line lower, next to the added "v 1.5".
      {"down", {"s", "v 1", "s"}, {"s", "v 1.5"}, {delete_op(0, 2, 0), equal_op(2, 0, 1), insert_op(3, 1, 1)},
       {equal_op(0, 0, 2), delete_op(2, 1, 2)}},
      // Sliding would only bring the run next to more removed lines: it stays.
      {"own kind", {"a", "a", "b"}, {"a"}, {delete_op(0, 1, 0), equal_op(1, 0, 1), delete_op(2, 1, 1)},
       {delete_op(0, 1, 0), equal_op(1, 0, 1), delete_op(2, 1, 1)}},
  };
  for (const Case& c : cases) {
    const NumberedLines left(c.left);
    const NumberedLines right(c.right);
    EXPECT_EQ(changes_joined(c.given, {left.view(), right.view(), 1}), c.joined) << c.name;
  }
}

TEST(OperationsOfSteps, GroupsChanges) {
  const std::vector<DiffStep> steps{DiffStep::equal(0, 0), DiffStep::removed(1), DiffStep::added(1),
                                    DiffStep::removed(2), DiffStep::equal(3, 2), DiffStep::added(3)};
  EXPECT_EQ(operations_of_steps(steps),
            (EditScript{equal_op(0, 0, 1), replace_op(1, 2, 1, 1), equal_op(3, 2, 1), insert_op(4, 3, 1)}));
}

TEST(AlikeTakenAsEqual, PairsInsideRuns) {
  const NumberedLines left({"a 1", "b 2", "c"});
  const NumberedLines right({"x", "b 2.2"});
  const ToleranceContext context{left.view(), right.view(), 0.5};
  std::vector<DiffStep> steps{DiffStep::removed(0), DiffStep::removed(1), DiffStep::removed(2), DiffStep::added(0),
                              DiffStep::added(1)};
  alike_taken_as_equal(steps, context, alike_pairs_in_ranges);
  EXPECT_EQ(steps, (std::vector<DiffStep>{DiffStep::removed(0), DiffStep::added(0), DiffStep::equal(1, 1),
                                          DiffStep::removed(2)}));
}

}  // namespace
}  // namespace quorvel::comparison::text
