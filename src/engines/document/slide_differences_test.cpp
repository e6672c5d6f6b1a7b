/*
 * Tests the slide numbering, the pairing of moved slides, the wording and the complete rewrite,
 * and also the naming of comment, picture and similar differences. The small builders make
 * differences as a line comparison would report them, and result_of wraps them in a result with
 * matching counts. Most expectations go through `summaries`, which joins summary and location into
 * one string and shows an unset location as "-".
 */
#include "engines/document/slide_differences.hpp"

#include "engines/document/named_differences.hpp"

namespace quorvel::comparison::document {
namespace {

using domain::LineChangeType;
using domain::LineDifference;

LineDifference added(std::uint64_t right, std::string preview) {
  LineDifference d;
  d.change_type = LineChangeType::Added;
  d.right_line = right;
  d.right_preview = std::move(preview);
  d.summary = "Line " + std::to_string(right) + " added";
  return d;
}

LineDifference removed(std::uint64_t left, std::string preview) {
  LineDifference d;
  d.change_type = LineChangeType::Removed;
  d.left_line = left;
  d.left_preview = std::move(preview);
  d.summary = "Line " + std::to_string(left) + " removed";
  return d;
}

// Sets no change_type and so relies on a new LineDifference being Changed. The summary is numbered
// by the right line.
LineDifference changed(std::uint64_t left, std::string left_preview, std::uint64_t right, std::string right_preview) {
  LineDifference d;
  d.left_line = left;
  d.right_line = right;
  d.left_preview = std::move(left_preview);
  d.right_preview = std::move(right_preview);
  d.summary = "Line " + std::to_string(right) + " changed";
  return d;
}

// The code under test adjusts the counts it is given instead of recounting, so they have to agree
// with the list for the final counts to be meaningful.
domain::TextComparisonResult result_of(std::vector<LineDifference> differences) {
  domain::TextComparisonResult result;
  for (std::size_t i = 0; i < differences.size(); ++i) differences[i].id = i;
  const ChangeCounts counts = count_changes(differences);
  result.summary.added = counts.added;
  result.summary.removed = counts.removed;
  result.summary.changed = counts.changed;
  result.summary.total = counts.added + counts.removed + counts.changed;
  result.differences = std::move(differences);
  return result;
}

std::vector<std::string> summaries(const domain::TextComparisonResult& result) {
  std::vector<std::string> out;
  for (const LineDifference& d : result.differences) out.push_back(d.summary + " @ " + d.location.value_or("-"));
  return out;
}

TEST(SlideMaps, NumberLinesBySlide) {
  // The closing line feed leaves an empty sixth piece, which still belongs to slide 2.
  EXPECT_EQ(slides_by_line("intro\n[slide]\na\n[slide]\n[hidden slide]\n"), (std::vector<std::uint32_t>{0, 1, 1, 2, 2, 2}));
  // A trailing space or carriage return keeps a line from being a marker.
  EXPECT_EQ(slides_by_line("[slide] \n[slide]\r"), (std::vector<std::uint32_t>{0, 0}));
  const std::string text = "[slide]\n[slide]\na\n\nb";
  const auto contents = slide_contents(text, slides_by_line(text));
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(contents.at(2), (SlideLines{{3, "a"}, {4, ""}, {5, "b"}}));
}

TEST(MovedSlides, PairSlidesWhoseLinesAreUniqueOnBothSides) {
  // Left slides 2 and 3 both hold "B", so the single "B" on the right finds no partner. The last
  // left slide is a bare marker and takes no part. That leaves A, from 1 to 2, and C with c2, from
  // 4 to 1.
  const std::string left = "[slide]\nA\n[slide]\nB\n[slide]\nB\n[slide]\nC\nc2\n[slide]";
  const std::string right = "[slide]\nC\nc2\n[slide]\nA\n[slide]\nB";
  const auto left_contents = slide_contents(left, slides_by_line(left));
  const auto unique = moved_slides::unique(left_contents);
  EXPECT_EQ(unique.at({"A"}), 1u);
  EXPECT_EQ(unique.at({"B"}), std::nullopt);  // two slides hold it
  EXPECT_EQ(unique.at({"C", "c2"}), 4u);
  EXPECT_EQ(moved_slides::pairs(left_contents, slide_contents(right, slides_by_line(right))),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}, {4, 1}}));
}

TEST(SlideSummaries, NameTheKindAndTheHiddenState) {
  struct Case {
    LineDifference d;
    bool removed_slide;
    std::string summary;
  };
  // The change word is "added" in every call, so a removed comment reads "comments added": the
  // word comes from the caller. The difference's own kind matters only in the hidden-slide cases.
  const Case cases[] = {
      {added(3, "[notes] x"), false, "Slide 2: speaker notes added"},
      {removed(3, "[comment] x"), false, "Slide 2: comments added"},
      {changed(3, "[link] a", 3, "[link] b"), false, "Slide 2: link targets added"},
      {added(3, "[alt text] a"), false, "Slide 2: alt text added"},
      {added(3, "[image] media/a.png 0123"), false, "Slide 2: text added"},
      {added(3, "[hidden slide]"), false, "Slide 2: hidden in the slide show"},
      {removed(3, "[hidden slide]"), false, "Slide 2: shown in the slide show again"},
      {removed(3, "[hidden slide]"), true, "Slide 2: was hidden in the slide show"},
      {changed(3, "[hidden slide]", 3, "x"), false, "Slide 2: text changed"},
  };
  for (const Case& c : cases) EXPECT_EQ(slide_summary("Slide 2", c.d, "added", c.removed_slide), c.summary);
}

TEST(SlideDifferences, AReorderedSlideIsOneMovedSlide) {
  const std::string left = "[slide]\nA\n[slide]\nB\n[slide]\nC";
  const std::string right = "[slide]\nA\n[slide]\nC\n[slide]\nB";
  // The slides pair as (1,1), (2,3) and (3,2). Two chains of equal length compete and the later
  // ending wins, so C stays and B is the one moved. The single new difference replaces both B
  // lines, and the two held-back breaks are dropped.
  auto result = result_of({removed(3, "[slide]"), removed(4, "B"), added(5, "[slide]"), added(6, "B")});
  EXPECT_EQ(describe_slide_differences(result, left, right), std::nullopt);
  ASSERT_EQ(result.differences.size(), 1u);
  const LineDifference& d = result.differences[0];
  EXPECT_EQ(d.summary, "Slide 3: moved from slide 2 of the original");
  EXPECT_EQ(d.location, "Slide 3");
  EXPECT_EQ(d.left_line, 4u);
  EXPECT_EQ(d.right_line, 6u);
  EXPECT_EQ(d.left_preview, "B");
  EXPECT_EQ(result.summary.changed, 1u);
  EXPECT_EQ(result.summary.added + result.summary.removed, 0u);
  EXPECT_EQ(result.summary.total, 1u);
}

TEST(SlideDifferences, NewRemovedAndHiddenSlides) {
  auto inserted = result_of({added(7, "[slide]"), added(8, "D"), added(9, "[notes] say")});
  EXPECT_EQ(describe_slide_differences(inserted, "[slide]\nA\n[slide]\nB\n[slide]\nC",
                                       "[slide]\nA\n[slide]\nB\n[slide]\nC\n[slide]\nD\n[notes] say"),
            "The original has 3 slides and the updated presentation has 4 slides");
  EXPECT_EQ(summaries(inserted), (std::vector<std::string>{"Slide 4, a new slide: text added @ Slide 4, a new slide",
                                                            "Slide 4, a new slide: speaker notes added @ Slide 4, a new slide"}));
  EXPECT_EQ(inserted.summary.added, 2u);

  auto gone = result_of({removed(3, "[slide]"), removed(4, "[hidden slide]"), removed(5, "B")});
  EXPECT_EQ(describe_slide_differences(gone, "[slide]\nA\n[slide]\n[hidden slide]\nB", "[slide]\nA"),
            "The original has 2 slides and the updated presentation has 1 slide");
  EXPECT_EQ(summaries(gone),
            (std::vector<std::string>{"Slide 2 of the original, a removed slide: was hidden in the slide show @ Slide 2 of the original, a removed slide",
                                      "Slide 2 of the original, a removed slide: text removed @ Slide 2 of the original, a removed slide"}));

  auto hidden = result_of({added(4, "[hidden slide]"), changed(5, "[image] media/a.png 1", 6, "[image] media/b.png 2")});
  // Stands in for a picture summary made earlier, which must survive while the location is filled
  // in. Slide 2 is not new because its line "B" is unchanged.
  hidden.differences[1].summary = "Picture media/a.png replaced by media/b.png";
  EXPECT_EQ(describe_slide_differences(hidden, "[slide]\nA\n[slide]\nB\n[image] media/a.png 1",
                                       "[slide]\nA\n[slide]\n[hidden slide]\nB\n[image] media/b.png 2"),
            std::nullopt);
  EXPECT_EQ(summaries(hidden), (std::vector<std::string>{"Slide 2: hidden in the slide show @ Slide 2",
                                                          "Picture media/a.png replaced by media/b.png @ Slide 2"}));
}

TEST(SlideDifferences, BreaksPairedWithLinesAndMovedBreaks) {
  // Each pairing of a break with a line becomes one difference about the line. "B" joins slide 1,
  // which is not new since "A" was there before. The counts move from two changed to one added and
  // one removed, so the total stays 2.
  auto paired = result_of({changed(3, "[slide]", 3, "B"), changed(4, "C", 5, "[slide]")});
  describe_slide_differences(paired, "[slide]\nA\n[slide]\nC", "[slide]\nA\nB\nC\n[slide]");
  ASSERT_EQ(paired.differences.size(), 2u);
  EXPECT_EQ(paired.differences[0].change_type, LineChangeType::Added);
  EXPECT_EQ(paired.differences[0].left_insert_at, 3u);
  EXPECT_EQ(paired.differences[0].summary, "Slide 1: text added");
  EXPECT_EQ(paired.differences[1].change_type, LineChangeType::Removed);
  EXPECT_EQ(paired.differences[1].right_insert_at, 4u);
  // Its slide lost its only line, so it counts as removed.
  EXPECT_EQ(paired.differences[1].summary, "Slide 2 of the original, a removed slide: text removed");
  EXPECT_EQ(paired.summary.changed, 0u);
  EXPECT_EQ(paired.summary.total, 2u);

  // Only the two breaks differ: they explain a line moved between slides.
  auto breaks = result_of({removed(3, "[slide]"), added(4, "[slide]")});
  describe_slide_differences(breaks, "[slide]\nA\n[slide]\nB\nC", "[slide]\nA\nB\n[slide]\nC");
  EXPECT_EQ(summaries(breaks), (std::vector<std::string>{"Slide 2 of the original: text moved between slides @ Slide 2 of the original",
                                                          "Slide 2: text moved between slides @ Slide 2"}));
  EXPECT_EQ(breaks.differences[1].id, 1u);
}

TEST(NamedDifferences, SplitMixedKindsAndNameEachKind) {
  // Ten differences become eleven, as the comment paired with plain text splits into a removal and
  // an addition. Pictures are compared by name without the last word, so a name containing a space
  // stays whole, and the same name with another ending reads "replaced". The slide break paired
  // with text is not split.
  auto result = result_of({changed(7, "[comment] a", 8, "text"), changed(9, "[comment] a", 10, "[comment] b"),
                           changed(11, "[link] a", 12, "[link] b"), changed(13, "[notes] a", 14, "[notes] b"),
                           changed(15, "[image] media/logo.png 111", 16, "[image] media/logo.png 222"),
                           changed(17, "[image] media/my pic.png 1", 18, "[image] media/b.png 2"),
                           added(19, "[alt text] x"), removed(20, "[image] media/c.png 3"), changed(21, "one", 22, "two"),
                           changed(23, "[slide]", 24, "text")});
  name_comment_and_picture_differences(result);
  EXPECT_EQ(summaries(result), (std::vector<std::string>{"Comment removed @ -", "Line 8 added @ -", "Comment changed @ -",
                                                          "Link target changed @ -", "Speaker notes changed @ -",
                                                          "Picture media/logo.png replaced @ -",
                                                          "Picture media/my pic.png replaced by media/b.png @ -",
                                                          "Alt text added @ -", "Picture media/c.png removed @ -",
                                                          "Line 22 changed @ -", "Line 24 changed @ -"}));
  // Each half of the split keeps the other side's line number as its insert position: 8 for the
  // removal and 7 for the addition.
  EXPECT_EQ(result.differences[0].right_insert_at, 8u);
  EXPECT_EQ(result.differences[1].left_insert_at, 7u);
  EXPECT_EQ(result.differences[10].id, 10u);
  EXPECT_EQ(result.summary.changed, 7u);
  EXPECT_EQ(result.summary.added, 2u);
  EXPECT_EQ(result.summary.removed, 2u);
  EXPECT_EQ(result.summary.total, 11u);

  // A hidden marker paired with text is split as well, but both halves keep the plain line
  // wording.
  auto hidden = result_of({changed(3, "[hidden slide]", 3, "text")});
  name_comment_and_picture_differences(hidden);
  EXPECT_EQ(summaries(hidden), (std::vector<std::string>{"Line 3 removed @ -", "Line 3 added @ -"}));
  auto empty = result_of({});
  name_comment_and_picture_differences(empty);
  EXPECT_TRUE(empty.differences.empty());
}

}  // namespace
}  // namespace quorvel::comparison::document
