/*
 * Checks the JSON shape of patch results: which keys appear, in what order, and how unset members
 * and negative numbers are written. Two builders supply a hunk and a file with their optional
 * members unset, and the tests fill in what they need before converting them. The last test goes
 * on to the printed text.
 */
#include "formats/domain/patch_preview.hpp"

#include <gtest/gtest.h>

#include "formats/domain/key_listing_test_support.hpp"

namespace quorvel::domain {
namespace {

using testing::keys_of;
using value::Value;

PatchHunkResult moved_hunk() {
  // The initialisers are positional, so they depend on the order of the struct's members: nullopt
  // is the line, -3 the offset and 1 the fuzz.
  return PatchHunkResult{1, "@@ -10,3 +10,4 @@", "applied", std::nullopt, -3, 1, false, "Applied 3 lines earlier"};
}

PatchFilePreview text_file() {
  PatchFilePreview f;
  f.path = "src/a.c";
  f.operation = "modify";
  f.status = "applied";
  f.hunks = {moved_hunk()};
  return f;
}

TEST(PatchPreviewWriting, HunkWritesNegativeOffsetAndNoLineWhenAbsent) {
  Value v = to_value(moved_hunk());
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"index", "header", "status", "offset", "fuzz", "lineEndingsAdapted",
                                                  "description"}));
  EXPECT_EQ(*v.get("offset"), Value(-3));
  // The number must be held in signed form, since -3 forced through an unsigned type would come
  // out as a huge positive value.
  EXPECT_TRUE(v.get("offset")->as_number().is_i64());
  PatchHunkResult placed = moved_hunk();
  placed.line = 7;
  // Once set, the line takes index 3, between "status" and "offset", and moves the later keys
  // along by one.
  EXPECT_EQ(keys_of(to_value(placed))[3], "line");
}

TEST(PatchPreviewWriting, TextFileWritesNoBinaryKey) {
  Value v = to_value(text_file());
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"path", "operation", "status", "hunks", "contentsOmitted"}));
  EXPECT_EQ(v.get("binary"), nullptr);
}

TEST(PatchPreviewWriting, FileWithEveryFieldWritesFourteenKeysInOrder) {
  PatchFilePreview f = text_file();
  f.old_path = "src/old.c";
  f.problem = "Hunk 2 failed";
  f.old_mode = "100644";
  f.new_mode = "100755";
  f.original = "a\n";
  f.patched = "b\n";
  f.contents_omitted = true;
  f.binary = true;
  f.fingerprint = std::string(64, 'c');
  f.encoding = "utf-8";
  Value v = to_value(f);
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"path", "oldPath", "operation", "status", "problem", "hunks",
                                                  "oldMode", "newMode", "original", "patched", "contentsOmitted",
                                                  "binary", "fingerprint", "encoding"}));
  EXPECT_EQ(*v.get("binary"), Value(true));
}

TEST(PatchPreviewWriting, PreviewWritesEveryKey) {
  PatchPreview p{"fix.patch", "/work/app", true, 1, true, {text_file()}, 1, 1, 0, 0, {}};
  Value v = to_value(p);
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"patchName", "targetPath", "targetIsFolder", "strip", "stripDetected",
                                                  "files", "totalHunks", "appliedHunks", "failedHunks", "failedFiles",
                                                  "notes"}));
  // An empty list of notes is still written, as an empty array.
  EXPECT_EQ(*v.get("notes"), Value::array());
  EXPECT_EQ(v.get("files")->as_array().size(), 1u);
}

TEST(PatchPreviewWriting, NegativeOffsetIsANegativeJsonInteger) {
  PatchPreview p{"fix.patch", "a.c", false, 0, false, {text_file()}, 1, 1, 0, 0, {"Applied with an offset"}};
  const std::string text = patch_preview_json(p);
  // The comma belongs to the search: it shows that the number ends right after -3, with no
  // fraction, and that another key follows.
  EXPECT_NE(text.find("\"offset\": -3,"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"line\""), std::string::npos);
  EXPECT_EQ(text.find("\"binary\""), std::string::npos);
}

}  // namespace
}  // namespace quorvel::domain
