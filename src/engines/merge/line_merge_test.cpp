/*
 * Exercises the three-way line merge twice over: whole merges from three texts to the marked
 * result, and the single steps it is built from. Texts become edits against the base, overlapping
 * edits are resolved by words or written as numbered conflict blocks, and the result is held
 * against the lines ours and theirs share. The last tests pick inputs whose first merge is clean
 * yet puts shared lines out of order, so that the fallbacks on slid and widened edits are reached.
 * Tests share no state, and expected texts are spelled out byte for byte, breaks included.
 */
#include "engines/merge/line_merge.hpp"

#include <gtest/gtest.h>

#include "formats/conflict_markers/conflict_markers.hpp"

namespace quorvel::comparison::merge {
namespace {

// Passing no labels gives the default ones, "OURS (conflict n)", "BASE" and "THEIRS". Word merging
// is on unless turned off, so a test that wants a conflict needs changes that words cannot settle
// either.
domain::ThreeWayMergeResult line_merged(std::string_view base, std::string_view ours, std::string_view theirs,
                                        bool word_merge = true) {
  return merge_marked(base, ours, theirs, std::nullopt, word_merge);
}

struct CleanMergeCase {
  const char* name;
  const char* base;
  const char* ours;
  const char* theirs;
  const char* merged;
};

// Byte order marks stand in a literal of their own because a hex escape takes in all hex digits
// after it: "\xBF" followed directly by "a" would be read as one longer escape. In "touching
// replacements" ours changes line [1, 2) and theirs [2, 3); both texts end with a break, so the
// two are applied side by side. In "both delete the same line, theirs more" the shared deletion is
// applied once and theirs' change of "d" still goes in.
TEST(LineMergeClean, ResultsWithoutConflicts) {
  const CleanMergeCase cases[] = {
      {"ours equals theirs", "a\n", "b\n", "b\n", "b\n"},
      {"ours equals the base", "a\nb\n", "a\nb\n", "a\nc\n", "a\nc\n"},
      {"theirs equals the base", "a\nb\n", "x\nb\n", "a\nb\n", "x\nb\n"},
      {"all empty", "", "", "", ""},
      {"base mark, ours without", "\xEF\xBB\xBF" "a\n", "a\n", "b\n", "b\n"},
      {"ours mark kept when theirs is taken", "a\n", "\xEF\xBB\xBF" "a\n", "b\n", "\xEF\xBB\xBF" "b\n"},
      {"theirs mark plays no part", "a\nb\n", "x\nb\n", "\xEF\xBB\xBF" "a\ny\n", "x\ny\n"},
      {"base gains the final break", "a\nb", "a\nb\n", "c\nb\n", "c\nb\n"},
      {"base loses the final break", "x\ny\n", "x\nY", "X\ny", "X\nY"},
      {"ours appends, theirs changes the first line", "a\nb\nc\n", "a\nb\nc\nd\ne\n", "A\nb\nc\n", "A\nb\nc\nd\ne\n"},
      {"touching replacements", "a\nb\nc\nd\n", "a\nB\nc\nd\n", "a\nb\nC\nd\n", "a\nB\nC\nd\n"},
      {"both delete the same line", "a\nb\nc\n", "a\nc\n", "a\nc\n", "a\nc\n"},
      {"both delete the same line, theirs more", "a\nb\nc\nd\n", "a\nc\nd\n", "a\nc\nD\n", "a\nc\nD\n"},
      {"lone carriage returns", "a\rb\rc\r", "A\rb\rc\r", "a\rb\rC\r", "A\rb\rC\r"},
      {"no line breaks at all", "one", "two", "one", "two"},
  };
  for (const CleanMergeCase& c : cases) {
    const auto result = line_merged(c.base, c.ours, c.theirs);
    EXPECT_EQ(result.merged, c.merged) << c.name;
    EXPECT_EQ(result.conflicts, 0u) << c.name;
    EXPECT_TRUE(result.clean) << c.name;
    EXPECT_TRUE(result.conflict_regions.empty()) << c.name;
    EXPECT_FALSE(result.data_merge) << c.name;
  }
}

// Both sides replace the one word of line "b" with different words, so their word edits share the
// range [0, 1) and word merging cannot help. The region keeps the three texts with their breaks
// and, as its last field, the whole block as it stands in the merged text.
TEST(LineMergeConflicts, OneBlockWithDefaultLabels) {
  const auto result = line_merged("a\nb\nc\n", "a\nours\nc\n", "a\ntheirs\nc\n");
  const std::string block = "<<<<<<< OURS (conflict 1)\nours\n||||||| BASE\nb\n=======\ntheirs\n>>>>>>> THEIRS\n";
  EXPECT_EQ(result.merged, "a\n" + block + "c\n");
  EXPECT_EQ(result.conflicts, 1u);
  EXPECT_FALSE(result.clean);
  ASSERT_EQ(result.conflict_regions.size(), 1u);
  EXPECT_EQ(result.conflict_regions[0], (domain::MergeConflictRegion{1, "b\n", "ours\n", "theirs\n", block}));
}

TEST(LineMergeConflicts, RegionsNumberedInTextOrder) {
  const auto result = line_merged("1\n2\n3\n4\n5\n", "x\n2\n3\n4\ny\n", "X\n2\n3\n4\nY\n");
  // Stops the test here on a wrong count, as the lines below index both regions.
  ASSERT_EQ(result.conflicts, 2u);
  EXPECT_EQ(result.conflict_regions[0].id, 1u);
  EXPECT_EQ(result.conflict_regions[1].id, 2u);
  EXPECT_TRUE(result.conflict_regions[1].marker.starts_with("<<<<<<< OURS (conflict 2)\n"));
  // The marker is an exact piece of the merged text, so a caller can find a block by searching for
  // it.
  EXPECT_NE(result.merged.find(result.conflict_regions[1].marker), std::string::npos);
}

// Word merging is on here and still cannot settle the region: its base has no lines, and
// merge_line_words declines an empty base. The empty base section shows as a BASE marker directly
// followed by the separator.
TEST(LineMergeConflicts, SamePositionInsertsAlwaysConflict) {
  const auto result = line_merged("a\nb\n", "a\nx\nb\n", "a\ny\nb\n");
  ASSERT_EQ(result.conflicts, 1u);
  EXPECT_EQ(result.conflict_regions[0].base, "");
  EXPECT_EQ(result.merged, "a\n<<<<<<< OURS (conflict 1)\nx\n||||||| BASE\n=======\ny\n>>>>>>> THEIRS\nb\n");
}

TEST(LineMergeConflicts, LabelsWithoutBaseLeaveTheBaseSectionOut) {
  // Given labels are written as they are, without the conflict number that the default ours label
  // carries. A missing base label drops both the marker and the text of the base section.
  const ConflictLabels labels{"mine", "yours", std::nullopt};
  const auto result = merge_marked("a\n", "b\n", "c\n", labels, true);
  EXPECT_EQ(result.merged, "<<<<<<< mine\nb\n=======\nc\n>>>>>>> yours\n");
  const ConflictLabels with_base{"mine", "yours", "older"};
  EXPECT_EQ(merge_marked("a\n", "b\n", "c\n", with_base, true).merged,
            "<<<<<<< mine\nb\n||||||| older\na\n=======\nc\n>>>>>>> yours\n");
}

// Counts are taken over all three texts together, not from ours alone, so changing how one text
// ends can change the marker lines.
TEST(LineMergeConflicts, MarkerLinesTakeTheEndingMostLinesHave) {
  const auto crlf = line_merged("a\r\nb\r\nc\r\n", "a\r\nx\r\nc\r\n", "a\r\ny\r\nc\r\n");
  EXPECT_EQ(crlf.merged,
            "a\r\n<<<<<<< OURS (conflict 1)\r\nx\r\n||||||| BASE\r\nb\r\n=======\r\ny\r\n>>>>>>> THEIRS\r\nc\r\n");
  // Equal numbers of LF and CR LF lines: LF.
  EXPECT_EQ(marker_line_ending("a\nb\r\n", "a\nb\r\n", "a\nb\r\n"), MarkerLineEnding::Lf);
  // Two lines end with CR and one with LF, so CR wins.
  EXPECT_EQ(marker_line_ending("a\r", "b\r", "c\n"), MarkerLineEnding::Cr);
  // CR LF and CR have one line each and LF none; the tie goes to CR LF. The text "c" has no break
  // and counts for nothing.
  EXPECT_EQ(marker_line_ending("a\r\n", "b\r", "c"), MarkerLineEnding::CrLf);
  // With no break to count, LF is the default.
  EXPECT_EQ(marker_line_ending("", "", ""), MarkerLineEnding::Lf);
  // A section without a final break gets the marker line ending before the next marker.
  const auto unfinished = line_merged("a\nb", "a\nx", "a\ny");
  // None of the three inputs ends with a break, yet the result does, because the closing marker
  // line is written with its own.
  EXPECT_EQ(unfinished.merged, "a\n<<<<<<< OURS (conflict 1)\nx\n||||||| BASE\nb\n=======\ny\n>>>>>>> THEIRS\n");
}

// The mark is kept out of the lines that are merged: it comes once, before the first marker, and
// does not show up again in front of "b" or "c" inside the sections. The base has none, which
// makes no difference.
TEST(LineMergeConflicts, ByteOrderMarkOfOursLeadsAMarkedResult) {
  const auto result = line_merged("a\n", "\xEF\xBB\xBF" "b\n", "\xEF\xBB\xBF" "c\n");
  EXPECT_EQ(result.merged, "\xEF\xBB\xBF<<<<<<< OURS (conflict 1)\nb\n||||||| BASE\na\n=======\nc\n>>>>>>> THEIRS\n");
}

// The sides change words 0 and 4 of the base line, counting the white space runs as words. Word 2,
// "two", stays between them, which is what lets both changes in. Without word merging the same
// line is a conflict, as both edits replace line [0, 1).
TEST(LineMergeConflicts, WordMergeMayBeTurnedOff) {
  const char* base = "one two three\n";
  const char* ours = "ONE two three\n";
  const char* theirs = "one two THREE\n";
  EXPECT_EQ(line_merged(base, ours, theirs).merged, "ONE two THREE\n");
  EXPECT_EQ(line_merged(base, ours, theirs, false).conflicts, 1u);
}

// Ties the writer of conflict blocks to their reader. Resolving the marked text must give back the
// same regions and rebuild the three full inputs, so a change of marker format has to be made on
// both sides at once.
TEST(LineMergeConflicts, BlocksReadBackAsTheirRegions) {
  const auto result = line_merged("k\na\nb\nc\nd\n", "k\na1\nb\nc\nd2\n", "k\na3\nb\nc\nd4\n");
  ASSERT_EQ(result.conflicts, 2u);
  const auto read = conflict_markers::resolve(result.merged);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->result.conflict_regions, result.conflict_regions);
  EXPECT_EQ(read->ours, "k\na1\nb\nc\nd2\n");
  EXPECT_EQ(read->theirs, "k\na3\nb\nc\nd4\n");
  EXPECT_EQ(read->base, "k\na\nb\nc\nd\n");
}

// An edit is a half-open range of base lines and the text that replaces it. An insertion has an
// empty range, a deletion an empty text. Appending after the third line gives {3, 3}, so a start
// may equal the number of base lines.
TEST(LineMergeEdits, EditsAgainstTheBase) {
  EXPECT_EQ(edits("a\nb\nc\n", "a\nx\nc\nd\n"), (std::vector<Edit>{{1, 2, "x\n"}, {3, 3, "d\n"}}));
  EXPECT_EQ(edits("a\nb\n", "b\n"), (std::vector<Edit>{{0, 1, ""}}));
  EXPECT_TRUE(edits("", "").empty());
  EXPECT_EQ(edits("", "a"), (std::vector<Edit>{{0, 0, "a"}}));
}

// Edits that merely touch are independent as long as the first one ends with a whole line or
// deletes. If its text lacks the final break, as "x" does, the next line would be glued onto it,
// and the two must be resolved together. An insertion at the edge of the other side's range
// overlaps it too, although the ranges share no line.
TEST(LineMergeEdits, OverlapRules) {
  struct Case {
    const char* name;
    Edit ours;
    Edit theirs;
    bool overlap;
  };
  const Case cases[] = {
      {"touching whole lines", {1, 2, "x\n"}, {2, 3, "y\n"}, false},
      {"touching, ours ends inside a line", {1, 2, "x"}, {2, 3, "y\n"}, true},
      {"touching, theirs ends inside a line", {2, 3, "y\n"}, {1, 2, "x"}, true},
      {"touching, ours a deletion", {1, 2, ""}, {2, 3, "y\n"}, false},
      {"insertions at one place", {2, 2, "x\n"}, {2, 2, "y\n"}, true},
      {"insertions at two places", {2, 2, "x\n"}, {3, 3, "y\n"}, false},
      {"ours inserts at theirs' end", {3, 3, "x\n"}, {1, 3, "y\n"}, true},
      {"theirs inserts at ours' end", {1, 3, "x\n"}, {3, 3, "y\n"}, true},
      {"ours inserts at theirs' start", {1, 1, "x\n"}, {1, 3, "y\n"}, true},
      {"same start", {1, 2, "x\n"}, {1, 4, ""}, true},
      {"intersecting", {1, 3, "x\n"}, {2, 4, "y\n"}, true},
      {"apart", {1, 2, "x\n"}, {3, 4, "y\n"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(edits_overlap(c.ours, c.theirs), c.overlap) << c.name;
}

TEST(LineMergeEdits, RegionGrowsOverEditsThatContinueIt) {
  const SplitText base("a\nb\nc\nd\ne\n");
  // Ours' replacement of line 2 ends inside a line, so theirs' change of line 3 joins it, and the
  // insertion at the end of that region joins too.
  const std::vector<Edit> ours{{1, 2, "x"}, {3, 3, "i\n"}};
  const std::vector<Edit> theirs{{2, 3, "y\n"}};
  // The region comes to [1, 3). Each side's text is the base lines of that region with the side's
  // own edits applied: ours is "x" in place of "b\n", then the untouched "c\n", then the insertion
  // "i\n". As "x" has no break, the first two run together into "xc\n".
  const auto merged = merge_edits(base, ours, theirs, std::nullopt, false, MarkerLineEnding::Lf);
  ASSERT_EQ(merged.regions.size(), 1u);
  EXPECT_EQ(merged.regions[0].base, "b\nc\n");
  EXPECT_EQ(merged.regions[0].ours, "xc\ni\n");
  EXPECT_EQ(merged.regions[0].theirs, "b\ny\n");
  EXPECT_TRUE(merged.text.starts_with("a\n<<<<<<< OURS (conflict 1)\nxc\ni\n"));
  EXPECT_TRUE(merged.text.ends_with(">>>>>>> THEIRS\nd\ne\n"));
}

TEST(LineMergeEdits, ApplyRegion) {
  const SplitText base("a\nb\nc\nd\n");
  EXPECT_EQ(apply_region(base, 0, 4, std::vector<Edit>{{1, 2, "B\n"}, {3, 3, "i\n"}}), "a\nB\nc\ni\nd\n");
  EXPECT_EQ(apply_region(base, 1, 3, std::vector<Edit>{}), "b\nc\n");
  EXPECT_EQ(apply_region(base, 2, 2, std::vector<Edit>{{2, 2, "x\n"}}), "x\n");
}

TEST(LineMergeEdits, SlidingOverEqualLines) {
  const SplitText base("a\nx\nx\nx\nb\n");
  EditTexts texts;
  // A deletion of one "x" moves down to the last "x", or up to the first.
  const std::vector<Edit> deletion{{2, 3, ""}};
  EXPECT_EQ(slid_edits(deletion, base, true, texts), (std::vector<Edit>{{3, 4, ""}}));
  EXPECT_EQ(slid_edits(deletion, base, false, texts), (std::vector<Edit>{{1, 2, ""}}));
  // An insertion of "x\ny\n" before the first "x" slides down one line, turning round.
  const std::vector<Edit> insertion{{1, 1, "x\ny\n"}};
  EXPECT_EQ(slid_edits(insertion, base, true, texts), (std::vector<Edit>{{2, 2, "y\nx\n"}}));
  EXPECT_EQ(slid_edits(insertion, base, false, texts), insertion);
  // The neighbours bound the slide: the next edit's start, the previous slid edit's end.
  const std::vector<Edit> bounded{{1, 2, ""}, {3, 3, "q\n"}};
  EXPECT_EQ(slid_edits(bounded, base, true, texts), (std::vector<Edit>{{2, 3, ""}, {3, 3, "q\n"}}));
  // Replacements never move.
  const std::vector<Edit> replacement{{2, 3, "z\n"}};
  EXPECT_EQ(slid_edits(replacement, base, true, texts), replacement);
}

TEST(LineMergeEdits, WideningJoinsEditsThatMeet) {
  const SplitText base("a\nx\nx\nb\nc\n");
  EditTexts texts;
  const std::vector<Edit> edits{{1, 2, "y\n"}, {3, 4, "B\n"}};
  // The first widens over both "x" lines, to [1, 3); the second does not widen and starts at its
  // end, so the two stay apart.
  EXPECT_EQ(widened_edits(edits, base, texts), (std::vector<Edit>{{1, 3, "y\nx\n"}, {3, 4, "B\n"}}));
  // Both edits lie in the run of "x" lines [1, 3). One deletes the first "x" and the other turns
  // the second into "z", so the joined edit replaces the run with "z\n" alone.
  const std::vector<Edit> meeting{{1, 2, ""}, {2, 3, "z\n"}};
  EXPECT_EQ(widened_edits(meeting, base, texts), (std::vector<Edit>{{1, 3, "z\n"}}));
}

// Breaks are left out so that lines differing merely in their break can match. Other lines may
// stand between the common ones, but a line must match whole: "ab" does not count as "a". With no
// common lines the order holds trivially, even for an empty text.
TEST(LineMergeOrder, CommonLinesAndTheirOrder) {
  EXPECT_EQ(common_lines("a\r\nb\nc\n", "a\r\nc\n"), (std::vector<std::string_view>{"a", "c"}));
  const std::vector<std::string_view> common{"a", "c"};
  EXPECT_TRUE(holds_in_order("a\nb\nc\n", common));
  EXPECT_TRUE(holds_in_order("a\r\nc", common));
  EXPECT_FALSE(holds_in_order("c\na\n", common));
  EXPECT_FALSE(holds_in_order("ab\nc\n", common));
  EXPECT_TRUE(holds_in_order("", std::vector<std::string_view>{}));
}

// A first merge without conflicts that puts the lines ours and theirs share out of order.
struct OrderCase {
  const char* base;
  const char* ours;
  const char* theirs;
};

// Proves the premise of the tests below. If the plain edits already gave a conflict or kept the
// order, those tests would pass without reaching the fallbacks they are about.
void expect_first_run_clean_but_out_of_order(const OrderCase& c) {
  const SplitText base(c.base);
  const MergedText first = merge_edits(base, edits(c.base, c.ours), edits(c.base, c.theirs), std::nullopt, true,
                                       MarkerLineEnding::Lf);
  EXPECT_TRUE(first.regions.empty());
  EXPECT_FALSE(holds_in_order(first.text, common_lines(c.ours, c.theirs)));
}

// Ours and theirs have a single line in common, "x", so the first result fails by having no line
// "x" at all. The accepted candidate keeps it after the block, at the price of a conflict the
// first merge did not have: keeping the order ranks above being clean.
TEST(LineMergeOrder, ASlidCandidateThatKeepsTheOrderWinsEvenWithAConflict) {
  const OrderCase c{"a\nx\nx\na\na\nx\n", "a\nx\na\na\nb\n", "x\nx\n"};
  expect_first_run_clean_but_out_of_order(c);
  const auto result = line_merged(c.base, c.ours, c.theirs);
  EXPECT_EQ(result.merged, "<<<<<<< OURS (conflict 1)\na\n||||||| BASE\na\nx\n=======\n>>>>>>> THEIRS\nx\nb\n");
  EXPECT_EQ(result.conflicts, 1u);
  EXPECT_TRUE(holds_in_order(result.merged, common_lines(c.ours, c.theirs)));
}

// The two base lines are equal, so widening takes in the whole base on both sides, and the block
// shows the three texts in full. Words cannot settle it, since theirs has three lines against two
// in the base.
TEST(LineMergeOrder, WidenedEditsWhenNoSlidCandidateKeepsTheOrder) {
  const OrderCase c{"a\na\n", "x\na\n", "a\nx\nx\n"};
  expect_first_run_clean_but_out_of_order(c);
  const auto result = line_merged(c.base, c.ours, c.theirs);
  EXPECT_EQ(result.merged, "<<<<<<< OURS (conflict 1)\nx\na\n||||||| BASE\na\na\n=======\na\nx\nx\n>>>>>>> THEIRS\n");
  EXPECT_EQ(result.conflict_regions.at(0).base, "a\na\n");
}

}  // namespace
}  // namespace quorvel::comparison::merge
