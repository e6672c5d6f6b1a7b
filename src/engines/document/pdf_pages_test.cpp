/*
 * Checks that line differences between the texts of two PDFs are freed of blank entries and
 * restated as page and line, and that a file is offered as a preview only up to a size limit.
 * name_pdf_pages takes the 1-based line on which each page starts, the form page_line_starts
 * derives from text offsets. Differences and summary counts are edited in place in one
 * TextComparisonResult, so the tests check both.
 */
#include "engines/document/pdf_pages.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

namespace quorvel::comparison::document {
namespace {

using domain::LineChangeType;
using domain::LineDifference;

// Added dereferences `right` and the other kinds dereference `left`, so that side must hold a
// value. The "Line N word" form matters too: name_pdf_pages replaces such summaries but leaves
// other wording, and its location, alone.
LineDifference line_difference(LineChangeType type, std::optional<std::uint64_t> left, std::optional<std::uint64_t> right,
                               std::optional<std::string> left_preview, std::optional<std::string> right_preview) {
  LineDifference d;
  d.change_type = type;
  d.left_line = left;
  d.right_line = right;
  d.left_preview = std::move(left_preview);
  d.right_preview = std::move(right_preview);
  std::string_view word = type == LineChangeType::Added ? "added" : type == LineChangeType::Removed ? "removed" : "changed";
  d.summary = "Line " + std::to_string(type == LineChangeType::Added ? *right : *left) + " " + std::string(word);
  return d;
}

TEST(PdfPages, PageLineStarts) {
  using Starts = std::vector<std::size_t>;
  EXPECT_EQ(page_line_starts("a\nb\nc", {0, 2, 2}), (Starts{1, 2, 2}));
  EXPECT_EQ(page_line_starts("a\r\nb\r\nc", {0, 3, 6}), (Starts{1, 2, 3}));
  EXPECT_EQ(page_line_starts("a\rb", {0, 2}), (Starts{1, 2}));
  EXPECT_EQ(page_line_starts("abc", {0, 1, 3}), (Starts{1, 1, 1}));
  EXPECT_EQ(page_line_starts("a\nb", {}), Starts{});
}

TEST(PdfPages, BlankDifferencesLeaveTheCounts) {
  domain::TextComparisonResult result;
  result.differences = {
      line_difference(LineChangeType::Added, std::nullopt, 1, std::nullopt, "  "),
      line_difference(LineChangeType::Changed, 2, 2, "x", " "),
      line_difference(LineChangeType::Removed, 3, std::nullopt, "\t", std::nullopt),
      line_difference(LineChangeType::Changed, 4, 4, std::nullopt, std::nullopt),
  };
  // The removed count starts at 0 although the list holds a blank removal, so it must stay at 0
  // instead of wrapping. Three differences are dropped, which takes the total from 3 to 0 even
  // though one remains.
  result.summary.added = 1;
  result.summary.removed = 0;
  result.summary.changed = 2;
  result.summary.total = 3;
  remove_blank_pdf_differences(result);
  ASSERT_EQ(result.differences.size(), 1u);
  EXPECT_EQ(result.differences[0].id, 0u);
  EXPECT_EQ(result.differences[0].left_preview, "x");
  EXPECT_EQ(result.summary.added, 0u);
  EXPECT_EQ(result.summary.removed, 0u);
  EXPECT_EQ(result.summary.changed, 1u);
  EXPECT_EQ(result.summary.total, 0u);
}

TEST(PdfPages, NamesDifferencesByPage) {
  // The original: page 1 lines 1-4, page 2 lines 5-7, all of page 2 removed but for a blank line.
  std::string left = "a\nb\nc\nd\ne\n \ng";
  std::string right = "a\nB\nc\nd";
  domain::TextComparisonResult result;
  result.differences = {
      line_difference(LineChangeType::Changed, 2, 2, "b", "B"),
      line_difference(LineChangeType::Removed, 5, std::nullopt, "e", std::nullopt),
      line_difference(LineChangeType::Removed, 7, std::nullopt, "g", std::nullopt),
  };
  result.differences[1].summary = "Reworded elsewhere";
  auto note = name_pdf_pages(result, {1, 5}, {1, 5}, left, right);
  EXPECT_EQ(note, std::nullopt);
  EXPECT_EQ(result.differences[0].summary, "Page 1, line 2 changed");
  EXPECT_EQ(result.differences[0].location, "Page 1, line 2");
  EXPECT_EQ(result.differences[1].summary, "Reworded elsewhere");
  EXPECT_EQ(result.differences[1].location, std::nullopt);
  EXPECT_EQ(result.differences[2].summary, "Page 2 of the original, a removed page, line 3 removed");
}

TEST(PdfPages, NewPagesPagesWithoutTextAndTheCountNote) {
  std::string left = "a";
  std::string right = "a\nb\nc";
  domain::TextComparisonResult result;
  result.differences = {
      line_difference(LineChangeType::Added, std::nullopt, 2, std::nullopt, "b"),
      line_difference(LineChangeType::Added, std::nullopt, 3, std::nullopt, "c"),
  };
  result.summary.added = 2;
  result.summary.total = 2;
  // Right pages: 1 "a", 2 "b" "c", 3 and 4 without text.
  auto note = name_pdf_pages(result, {1}, {1, 2, 4, 4}, left, right);
  EXPECT_EQ(note, "The original has 1 page and the updated document has 4 pages");
  ASSERT_EQ(result.differences.size(), 4u);
  EXPECT_EQ(result.differences[0].summary, "Page 2, a new page, line 1 added");
  EXPECT_EQ(result.differences[1].summary, "Page 2, a new page, line 2 added");
  // Both start on line 4: each goes before the first difference at or after its line, so the
  // later page comes first.
  EXPECT_EQ(result.differences[2].summary, "Page 4, a page with no text added");
  EXPECT_EQ(result.differences[2].right_line, 4u);
  EXPECT_EQ(result.differences[2].right_preview, "");
  EXPECT_EQ(result.differences[3].summary, "Page 3, a page with no text added");
  EXPECT_EQ(result.differences[3].id, 3u);
  EXPECT_EQ(result.summary.added, 4u);
  EXPECT_EQ(result.summary.total, 4u);

  domain::TextComparisonResult fewer;
  EXPECT_EQ(name_pdf_pages(fewer, {1, 1}, {1}, "", ""), "The original has 2 pages and the updated document has 1 page");
  ASSERT_EQ(fewer.differences.size(), 1u);
  EXPECT_EQ(fewer.differences[0].summary, "Page 2 of the original, a page with no text removed");
  EXPECT_EQ(fewer.summary.removed, 1u);
}

TEST(PdfPages, OnlyTheExtraPagesWithoutTextAreAdded) {
  // Five pages against six; the updated one has two pages without text, the original one.
  std::string left = "p1\n\np3\np4\np5";
  std::string right = "p1\n\np3\np4\n\np6";
  domain::TextComparisonResult result;
  result.differences = {line_difference(LineChangeType::Added, std::nullopt, 6, std::nullopt, "p6")};
  auto note = name_pdf_pages(result, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}, left, right);
  EXPECT_EQ(note, "The original has 5 pages and the updated document has 6 pages");
  ASSERT_EQ(result.differences.size(), 2u);
  EXPECT_EQ(result.differences[0].summary, "Page 5, a page with no text added");
  EXPECT_EQ(result.differences[1].summary, "Page 6, a new page, line 1 added");
}

TEST(PdfPages, PreviewsWithinTwentyMegabytes) {
  std::string dir = ::testing::TempDir();
  auto sparse = [&](const std::string& name, off_t size) {
    std::string path = dir + "/" + name;
    { std::ofstream(path, std::ios::binary) << "%PDF"; }
    // The stream's block has ended, so the four bytes are written before the size is set. Growing
    // the file this way fills the rest with zeros.
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return std::filesystem::path(path);
  };
  std::vector<std::string> notes;
  // The limit is inclusive: 20 * 1024 * 1024 = 20,971,520 bytes still gives a preview, while one
  // byte more gives none and adds a note.
  auto at_limit = pdf_preview(sparse("limit.pdf", 20'971'520), "PDF", notes);
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_TRUE(at_limit->has_value());
  EXPECT_TRUE(notes.empty());
  auto over = pdf_preview(sparse("over.pdf", 20'971'521), "PDF", notes);
  ASSERT_TRUE(over.has_value());
  EXPECT_FALSE(over->has_value());
  EXPECT_EQ(notes, std::vector<std::string>{std::string(pdf_preview_note)});

  auto small = pdf_preview(sparse("small.pdf", 4), "PDF", notes);
  ASSERT_TRUE(small && *small);
  EXPECT_EQ((*small)->data_url(), "data:application/pdf;base64,JVBERg==");
  // A missing PDF leaves the outer optional empty; a file over the limit empties only the inner
  // one. For "Text" the missing path makes no difference: the answer is no preview rather than a
  // failure.
  EXPECT_FALSE(pdf_preview(dir + "/missing.pdf", "PDF", notes).has_value());
  auto text = pdf_preview(dir + "/missing.pdf", "Text", notes);
  ASSERT_TRUE(text.has_value());
  EXPECT_FALSE(text->has_value());
  std::filesystem::remove(dir + "/limit.pdf");
  std::filesystem::remove(dir + "/over.pdf");
  std::filesystem::remove(dir + "/small.pdf");
}

}  // namespace
}  // namespace quorvel::comparison::document
