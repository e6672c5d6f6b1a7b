#include "face/patch_writers/text_patch.hpp"

#include <gtest/gtest.h>

namespace quorvel::patch::generate {
namespace {

TEST(TextPatch, HeaderAndHunksOnlyWhenCounted) {
  EXPECT_EQ(text_patch("a\nb\n", "a.txt", "a\nc\n", "b.txt", {}, std::nullopt),
            "--- a.txt\n+++ b.txt\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n");
  EXPECT_EQ(text_patch("a\n", "a", "a\n", "b", {}, std::nullopt), "");
  domain::TextCompareOptions spaces;
  spaces.ignore_whitespace = true;
  EXPECT_EQ(text_patch("a  b\n", "a", "a b\n", "b", spaces, std::nullopt), "");
}

TEST(TextPatch, LabelsStayOneLineEach) {
  EXPECT_EQ(text_patch("a\n", "x\n+++ y", "b\n", "z\r", {}, std::nullopt),
            "--- x\\n+++ y\n+++ z\\r\n@@ -1 +1 @@\n-a\n+b\n");
}

}  // namespace
}  // namespace quorvel::patch::generate
