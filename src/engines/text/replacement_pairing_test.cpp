/*
 * Pins down the likeness score of two lines and the pairing built on it. The score tests spell out
 * the expected sum of word share and character share. The pairing tests pass their lists by
 * reference and pair_replacements takes the paired lines out of them, so the returned pairs and
 * what stays behind in the lists are checked together, including the new insert positions of the
 * leftovers.
 */
#include "engines/text/replacement_pairing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/text/line_comparison_test_support.hpp"

namespace quorvel::comparison::text {
namespace {

using Names = std::vector<std::pair<std::string, std::string>>;

// Copies the raw texts into strings, so that an expected list can be written as plain literals.
Names pair_names(const std::vector<ReplacementPair>& pairs) {
  Names names;
  for (const auto& [removed, added] : pairs) names.emplace_back(removed.raw, added.raw);
  return names;
}

TEST(Likeness, WeighsWordsAndCharacterPositions) {
  PendingLineMaker make;
  const auto score = [&](std::string a, std::string b) {
    PendingLine x = make.line(a, 1);
    PendingLine y = make.line(b, 1);
    return likeness(x, y);
  };
  EXPECT_EQ(score("same", "same"), 1.0);
  // Two words are shared out of 2 + 3, so the word share is 2 * 2 / 5 = 0.8, weighed 0.48; 10
  // characters agree out of the longer line's 12.
  EXPECT_NEAR(score("alpha beta", "alpha beta y"), 0.48 + 0.4 * 10 / 12, 1e-12);
  EXPECT_NEAR(score("gamma delta", "gamma delta x"), 0.48 + 0.4 * 11 / 13, 1e-12);
  // No word is shared and 3 of 13 places agree (the a that ends the first word, the space and an
  // e), about 0.09 in all.
  EXPECT_LT(score("alpha beta", "gamma delta x"), 0.2);
  // A word differing only in ASCII case counts 0.9; in the case of an accented letter, nothing.
  EXPECT_NEAR(score("Total", "total"), 0.9 * 0.6 + 0.4 * 4 / 5, 1e-12);
  // The words earn nothing and one of two characters agrees: 0.4 * 1 / 2.
  EXPECT_NEAR(score("\u00C9a", "\u00E9a"), 0.2, 1e-12);
  // Every occurrence of a removed word counts.
  EXPECT_NEAR(score("a a a a", "a"), 0.96 + 0.4 / 7, 1e-12);
  // Neither text has a word, and the word share must still come out as 0 although there is no word
  // count to divide by.
  EXPECT_EQ(score("", " "), 0.0);
  // Only the first 320 characters are compared place by place.
  EXPECT_NEAR(score(std::string(320, 'x') + "A", std::string(320, 'x') + "B"), 0.4, 1e-12);
}

TEST(Likeness, ManyWordsGiveTheSameCredit) {
  std::string removed;
  std::string added;
  for (int i = 0; i < 40; ++i) {
    removed += (i ? " w" : "w") + std::to_string(i);
    added += (i ? " w" : "W") + std::to_string(i);
  }
  PendingLineMaker make;
  PendingLine x = make.line(removed, 1);
  PendingLine y = make.line(added, 1);
  const double characters = static_cast<double>(removed.size());
  // 39 equal words and one at 0.9 give 39.9, doubled over 40 + 40 words. The lines have 149
  // characters, below the limit of 320, and differ in the first.
  EXPECT_NEAR(likeness(x, y), 2 * 39.9 / 80 * 0.6 + (characters - 1) / characters * 0.4, 1e-12);
}

TEST(PairReplacements, PrefersLikeLinesAndCrosses) {
  PendingLineMaker make;
  auto removed = make.lines({"alpha beta", "gamma delta"}, 1);
  auto added = make.lines({"gamma delta x", "alpha beta y"}, 1);
  const auto pairs = pair_replacements(removed, added, never_cancel());
  ASSERT_TRUE(pairs);
  // The gamma pair scores higher (0.818 against 0.813) and still comes second, because the result
  // follows the removed lines and not the scores.
  EXPECT_EQ(pair_names(*pairs), (Names{{"alpha beta", "alpha beta y"}, {"gamma delta", "gamma delta x"}}));
  EXPECT_TRUE(removed.empty());
  EXPECT_TRUE(added.empty());
}

TEST(PairReplacements, PairsUnlikeLinesInOrder) {
  PendingLineMaker make;
  auto one_removed = make.lines({"nothing"}, 1);
  auto one_added = make.lines({"in common"}, 1);
  EXPECT_EQ(pair_names(*pair_replacements(one_removed, one_added, never_cancel())), (Names{{"nothing", "in common"}}));

  auto removed = make.lines({"aaa", "bbb", "ccc"}, 1);
  auto added = make.lines({"xxx", "yyy", "zzz"}, 1);
  // All scores are 0 here, so nothing but the text order decides.
  EXPECT_EQ(pair_names(*pair_replacements(removed, added, never_cancel())),
            (Names{{"aaa", "xxx"}, {"bbb", "yyy"}, {"ccc", "zzz"}}));
}

TEST(PairReplacements, LooksEightPlacesAway) {
  PendingLineMaker make;
  auto removed = make.lines({"the copied line"}, 1, 7);
  std::vector<std::string> texts;
  for (int i = 1; i <= 9; ++i) texts.push_back("zzz" + std::to_string(i));
  texts.push_back("the copied line");
  auto added = make.lines(texts, 1, 3);
  const auto pairs = pair_replacements(removed, added, never_cancel());
  // The copy stands at index 9 while the removed line stands at index 0, one place beyond the
  // reach of 8, so the removed line falls back to the first added line.
  EXPECT_EQ(pair_names(*pairs), (Names{{"the copied line", "zzz1"}}));
  ASSERT_EQ(added.size(), 9u);
  // Unpaired added lines after the paired one go after its partner.
  EXPECT_EQ(added.back().raw, "the copied line");
  // Insert positions count lines from 0 and line numbers from 1, so the partner's line number 1 is
  // also the position right after it.
  EXPECT_EQ(added.back().insert_position, 1u);
}

TEST(PairReplacements, TiesGoToTheNearerLine) {
  PendingLineMaker make;
  auto removed = make.lines({"a b"}, 1);
  auto added = make.lines({"a c", "a d"}, 1);
  // Both candidates score the same, one of two words and two of three characters, so the distance
  // of 0 wins over 1.
  EXPECT_EQ(pair_names(*pair_replacements(removed, added, never_cancel())), (Names{{"a b", "a c"}}));
}

TEST(PairReplacements, PlacesUnpairedLinesAfterTheFurthestPartnerAbove) {
  PendingLineMaker make;
  auto removed = make.lines({"one a", "two b", "three c", "four d", "five e"}, 1, 40);
  auto added = make.lines({"two b!", "four d!"}, 11, 50);
  const auto pairs = pair_replacements(removed, added, never_cancel());
  EXPECT_EQ(pair_names(*pairs), (Names{{"two b", "two b!"}, {"four d", "four d!"}}));
  ASSERT_EQ(removed.size(), 3u);
  EXPECT_EQ(removed[0].insert_position, 40u);  // before the first paired line: as given
  // The added lines are numbered from 11, so "three c" goes after "two b!" (11) and "five e" after
  // "four d!" (12).
  EXPECT_EQ(removed[1].insert_position, 11u);
  EXPECT_EQ(removed[2].insert_position, 12u);
  EXPECT_TRUE(added.empty());
}

TEST(PairReplacements, StopsWhenCanceled) {
  PendingLineMaker make;
  auto removed = make.lines({"a", "b"}, 1);
  auto added = make.lines({"c", "d"}, 1);
  EXPECT_FALSE(pair_replacements(removed, added, [] { return true; }));
  // One line on each side is paired without asking.
  auto one = make.lines({"a"}, 1);
  auto other = make.lines({"b"}, 1);
  EXPECT_TRUE(pair_replacements(one, other, [] { return true; }));
}

TEST(PairReplacements, LargeHunksSortInSlices) {
  // More candidates than one sorting slice: lines alike in pairs, shifted by one place.
  std::vector<std::string> left;
  std::vector<std::string> right;
  // Line i shares "line" and its number with its partner but just "line" with its neighbours. With
  // up to 17 added lines in reach of each removed one, there are about 51,000 candidates.
  for (int i = 0; i < 3000; ++i) {
    left.push_back("line " + std::to_string(i) + " left");
    right.push_back("line " + std::to_string(i) + " right");
  }
  PendingLineMaker make;
  auto removed = make.lines(left, 1);
  auto added = make.lines(right, 1);
  const auto pairs = pair_replacements(removed, added, never_cancel());
  ASSERT_TRUE(pairs);
  ASSERT_EQ(pairs->size(), 3000u);
  for (std::size_t i = 0; i < pairs->size(); ++i) EXPECT_EQ((*pairs)[i].second.line_number, i + 1) << i;
}

}  // namespace
}  // namespace quorvel::comparison::text
