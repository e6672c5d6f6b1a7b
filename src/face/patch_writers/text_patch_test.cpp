/*
 * Compares whole patches from text_patch with their expected bytes: headers and hunks, escaped
 * labels, notes, and a choice of changes. One check calls patched_text directly to see a chosen
 * removal without the diff around it.
 */
#include "face/patch_writers/text_patch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  // Unescaped, the left label would add a "+++ y" line of its own to the header.
  EXPECT_EQ(text_patch("a\n", "x\n+++ y", "b\n", "z\r", {}, std::nullopt),
            "--- x\\n+++ y\n+++ z\\r\n@@ -1 +1 @@\n-a\n+b\n");
}

TEST(TextPatch, NotesComeFirstOneLineEach) {
  const std::vector<std::string> notes{"first\nnote", "second\r\nnote"};
  EXPECT_EQ(text_patch("a\n", "l", "b\n", "r", {}, std::nullopt, nullptr, notes),
            "first note\nsecond  note\n\n--- l\n+++ r\n@@ -1 +1 @@\n-a\n+b\n");
  // With nothing counted the notes and their blank line remain, without header lines.
  EXPECT_EQ(text_patch("a\n", "l", "a\n", "r", {}, std::nullopt, nullptr, notes), "first note\nsecond  note\n\n");
}

TEST(TextPatch, OnlyChosenChangesAreTakenOver) {
  const std::string left = "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\n";
  const std::string right = "one\nTWO\nthree\nfour\nfive\nsix\nseven\nEIGHT\nnine\nten\n";
  ChosenLines chosen;
  chosen.left = {8};
  chosen.right = {8, 10};
  EXPECT_EQ(text_patch(left, "l", right, "r", {}, std::nullopt, &chosen),
            "--- l\n+++ r\n@@ -5,5 +5,6 @@\n five\n six\n seven\n-eight\n+EIGHT\n nine\n+ten\n");
  // A change chosen on its left side only is a removal.
  ChosenLines removal;
  removal.left = {2};
  EXPECT_EQ(patched_text(left, right, {}, std::nullopt, nullptr, &removal),
            "one\nthree\nfour\nfive\nsix\nseven\neight\nnine\n");
  // Nothing chosen keeps the left text.
  const ChosenLines none;
  EXPECT_EQ(text_patch(left, "l", right, "r", {}, std::nullopt, &none), "");
}

}  // namespace
}  // namespace quorvel::patch::generate
