/*
 * Checks how warnings raised about the two sides become a capped list with material flags. The
 * `Classify` tests pass raised warnings through `classify`, from the kind and pairing rules up to
 * the cap. The `LeaveOutExcess` tests call the shortening step alone on ready-made lists, where
 * messages and flags can be set directly. `flags` reduces a result to its flags, and `numbered`
 * builds lists whose messages tell which entries were kept.
 */
#include "formats/warnings/classify.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::comparison::warnings {
namespace {

using Raised = std::vector<std::pair<Source, SourceWarning>>;

std::vector<bool> flags(const std::vector<ClassifiedWarning>& classified) {
  std::vector<bool> out;
  for (const ClassifiedWarning& w : classified) out.push_back(w.material);
  return out;
}

TEST(Classify, KindsDecideMateriality) {
  Raised raised{{Source::Left, SourceWarning::plain("plain")}, {Source::Right, SourceWarning::material("always")}};
  auto classified = classify(raised);
  ASSERT_EQ(classified.size(), 2u);
  EXPECT_EQ(classified[0], (ClassifiedWarning{"plain", false}));
  EXPECT_EQ(classified[1], (ClassifiedWarning{"always", true}));
}

// Under one key, as many warnings balance on each side as the side with fewer has, taken in the
// order raised. With three on the left and one on the right, l1 and r1 balance while l2 and l3
// stay material.
TEST(Classify, PairedWarningsBalanceAcrossSides) {
  struct Case {
    const char* name;
    Raised raised;
    std::vector<bool> material;
  };
  const Case cases[] = {
      {"two on each side",
       {{Source::Left, SourceWarning::paired("l1", "k")},
        {Source::Left, SourceWarning::paired("l2", "k")},
        {Source::Right, SourceWarning::paired("r1", "k")},
        {Source::Right, SourceWarning::paired("r2", "k")}},
       {false, false, false, false}},
      {"one side only", {{Source::Right, SourceWarning::paired("r", "k")}}, {true}},
      {"different keys never balance",
       {{Source::Left, SourceWarning::paired("l", "a")}, {Source::Right, SourceWarning::paired("r", "b")}},
       {true, true}},
      {"three against one: the first of each side balances",
       {{Source::Left, SourceWarning::paired("l1", "k")},
        {Source::Right, SourceWarning::paired("r1", "k")},
        {Source::Left, SourceWarning::paired("l2", "k")},
        {Source::Left, SourceWarning::paired("l3", "k")}},
       {false, false, true, true}},
      {"an empty key is a key like any other",
       {{Source::Left, SourceWarning::paired("l", "")}, {Source::Right, SourceWarning::paired("r", "")}},
       {false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(flags(classify(c.raised)), c.material) << c.name;
}

// Messages count from "w0", so the entry at index 999, the last one within the cap, reads "w999".
std::vector<ClassifiedWarning> numbered(std::size_t count, bool material) {
  std::vector<ClassifiedWarning> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back({"w" + std::to_string(i), material});
  return out;
}

TEST(LeaveOutExcess, KeepsTheFirstThousandAndCountsTheRest) {
  auto exactly = numbered(1000, false);
  EXPECT_EQ(leave_out_excess(exactly), std::nullopt);
  EXPECT_EQ(exactly.size(), 1000u);

  // One entry over the cap: "w1000" goes, and the list itself is cut in place.
  auto one_over = numbered(1001, false);
  EXPECT_EQ(leave_out_excess(one_over), (ClassifiedWarning{"1 more warnings about the sources are not listed", false}));
  ASSERT_EQ(one_over.size(), 1000u);
  EXPECT_EQ(one_over.back().message, "w999");

  auto many = numbered(2500, false);
  EXPECT_EQ(leave_out_excess(many)->message, "1500 more warnings about the sources are not listed");
}

TEST(LeaveOutExcess, SummaryIsMaterialWhenARemovedWarningWas) {
  auto list = numbered(1001, false);
  list.back().material = true;
  EXPECT_TRUE(leave_out_excess(list)->material);
  // A material warning that stays listed keeps its own flag, so it must not make the summary
  // material too.
  auto kept_material = numbered(1001, false);
  kept_material.front().material = true;
  EXPECT_FALSE(leave_out_excess(kept_material)->material);
}

TEST(Classify, AppendsTheSummaryAfterTheCap) {
  Raised raised;
  for (int i = 0; i < 1002; ++i) raised.emplace_back(Source::Left, SourceWarning::plain("p"));
  raised.emplace_back(Source::Right, SourceWarning::material("m"));
  auto classified = classify(raised);
  ASSERT_EQ(classified.size(), 1001u);
  // 1003 warnings are raised: 1000 stay, 3 are summed up, and the summary itself makes 1001
  // entries. The material one is raised last, so it is among the three and its flag passes to the
  // summary.
  EXPECT_EQ(classified.back(), (ClassifiedWarning{"3 more warnings about the sources are not listed", true}));
}

}  // namespace
}  // namespace quorvel::comparison::warnings
