/*
 * Fixes the exact output of unified_hunks: the ranges in the headers, the context around changes,
 * the joining of changes that lie close together, and the marker for a missing last line break.
 */
#include "face/patch_writers/unified_hunks.hpp"

#include <gtest/gtest.h>

namespace quorvel::patch::generate {
namespace {

std::string numbered_lines(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(UnifiedHunks, EqualTextsHaveNone) {
  EXPECT_EQ(unified_hunks("a\nb\n", "a\nb\n", 3), "");
  EXPECT_EQ(unified_hunks("", "", 3), "");
}

TEST(UnifiedHunks, InsertionAtTheTopWithAndWithoutContext) {
  // No old line precedes the insertion, so the old range is "0,0".
  EXPECT_EQ(unified_hunks("a\nb\nc\n", "x\ny\na\nb\nc\n", 0), "@@ -0,0 +1,2 @@\n+x\n+y\n");
  EXPECT_EQ(unified_hunks("a\nb\nc\n", "x\ny\na\nb\nc\n", 3), "@@ -1,3 +1,5 @@\n+x\n+y\n a\n b\n c\n");
}

TEST(UnifiedHunks, OneChangeInTheMiddleWithThreeLinesOfContext) {
  const std::string left = numbered_lines(1, 20);
  std::string right = left;
  right.replace(right.find("line 10\n"), 8, "LINE 10\n");
  EXPECT_EQ(unified_hunks(left, right, 3),
            "@@ -7,7 +7,7 @@\n line 7\n line 8\n line 9\n-line 10\n+LINE 10\n line 11\n line 12\n line 13\n");
}

TEST(UnifiedHunks, ChangesSixLinesApartShareAHunkSevenDoNot) {
  const std::string left = numbered_lines(1, 30);
  const auto changed = [&](int a, int b) {
    std::string right = left;
    for (int n : {a, b}) {
      const std::string line = "line " + std::to_string(n) + "\n";
      right.replace(right.find(line), line.size(), "new " + std::to_string(n) + "\n");
    }
    return unified_hunks(left, right, 3);
  };
  const auto count = [](const std::string& hunks) {
    std::size_t headers = 0;
    // The closing "@@" of a header is followed by a line break, so "@@ -" matches once per hunk.
    for (std::size_t at = hunks.find("@@ -"); at != std::string::npos; at = hunks.find("@@ -", at + 1)) ++headers;
    return headers;
  };
  EXPECT_EQ(count(changed(10, 17)), 1u);
  EXPECT_EQ(count(changed(10, 18)), 2u);
  EXPECT_EQ(changed(10, 18).substr(0, 17), "@@ -7,7 +7,7 @@\n ");
}

TEST(UnifiedHunks, MissingFinalNewlinesAreMarked) {
  EXPECT_EQ(unified_hunks("a\nb", "a\nc", 1),
            "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n\\ No newline at end of file\n");
  // Both lines read "b", but the line break is part of the comparison, so the line counts as
  // changed.
  EXPECT_EQ(unified_hunks("a\nb", "a\nb\n", 0), "@@ -2 +2 @@\n-b\n\\ No newline at end of file\n+b\n");
}

TEST(UnifiedHunks, CrlfLinesKeepTheirBreaksAndTheMarkerEndsInLf) {
  EXPECT_EQ(unified_hunks("a\r\nb\r\n", "a\r\nc\r\n", 0), "@@ -2 +2 @@\n-b\r\n+c\r\n");
  // The removed line keeps its "\r\n", while the added one gets a plain line feed before the
  // marker.
  EXPECT_EQ(unified_hunks("a\r\n", "a", 0), "@@ -1 +1 @@\n-a\r\n+a\n\\ No newline at end of file\n");
}

TEST(UnifiedHunks, RemovingEverything) {
  // An empty right text has no lines, so its range starts at 0 with length 0.
  EXPECT_EQ(unified_hunks("a\nb\n", "", 3), "@@ -1,2 +0,0 @@\n-a\n-b\n");
}

}  // namespace
}  // namespace quorvel::patch::generate
