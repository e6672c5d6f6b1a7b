/*
 * Checks that comparing two JSON files by meaning, read from disk in pieces, gives the same answer
 * as reading both texts whole. Each case names one expected answer. The comparison of the files
 * has to give it in both argument orders, and a reference that validates and compares the complete
 * texts has to give it too, so the two ways cannot drift apart unnoticed.
 */
#include "comparison/folder/engine/meaning.hpp"

#include <gtest/gtest.h>

#include "comparison/json/engine/comparison.hpp"
#include "encodings/utf8.hpp"
#include "file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder {
namespace {

// The answer of reading both files whole, as the files were judged before they were read in pieces.
MeaningAnswer whole_text_answer(std::string_view left, std::string_view right) {
  // The bytes are checked before the parse, so an invalid byte inside a comment gives DoesNotApply
  // whatever the JSON comparison makes of comments.
  if (!encodings::is_valid_utf8(left) || !encodings::is_valid_utf8(right)) return MeaningAnswer::DoesNotApply;
  const auto result = json::compare_with_options(left, right, {});
  if (!result) return MeaningAnswer::DoesNotApply;
  return domain::counted_total(result->summary) == 0 ? MeaningAnswer::Equal : MeaningAnswer::NotEqual;
}

TEST(SemanticFilesEqual, JsonFilesReadInPiecesAnswerAsWholeTexts) {
  // Past the reader's first window, with two-byte characters cut by its end.
  const std::string long_text = "x" + std::string(700'000, 'a') + [] {
    // The single "x" shifts the two-byte characters by one: within this text they start at offset
    // 700,001, so a cut at a later even offset falls inside a character.
    std::string s;
    for (int i = 0; i < 300'000; ++i) s += "\xC3\xA9";
    return s;
  }();
  struct Case {
    std::string name, left, right;
    MeaningAnswer answer;
  };
  const Case cases[] = {
      {"layout only", R"({"a": 1, "b": [1, 2]})", "{\n  \"b\": [1,2],\n  \"a\": 1\n}\n", MeaningAnswer::Equal},
      {"different", R"({"a": 1})", R"({"a": 2})", MeaningAnswer::NotEqual},
      {"a UTF-8 comment", "{\"a\": 1 /* caf\xC3\xA9 */}", R"({"a": 1})", MeaningAnswer::Equal},
      {"not UTF-8 in a comment", "{\"a\": 1 /* caf\xE9 */}", R"({"a": 1})", MeaningAnswer::DoesNotApply},
      {"not UTF-8 after the document", "{\"a\": 1}\n\xFF", R"({"a": 1})", MeaningAnswer::DoesNotApply},
      {"a cut character at the end", "{\"a\": 1}\xC3", R"({"a": 1})", MeaningAnswer::DoesNotApply},
      {"malformed", R"({"a": 1)", R"({"a": 1})", MeaningAnswer::DoesNotApply},
      {"empty", "", "", MeaningAnswer::DoesNotApply},
      {"blank", " \n", R"({"a": 1})", MeaningAnswer::DoesNotApply},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\": 1}", R"({"a": 1})", MeaningAnswer::Equal},
      {"long strings", "[\"" + long_text + "\"]", "[ \"" + long_text + "\" ]", MeaningAnswer::Equal},
      {"long strings that differ", "[\"" + long_text + "\"]", "[\"" + long_text + "b\"]", MeaningAnswer::NotEqual},
      {"not UTF-8 in a long comment", "[1] /* " + long_text + "\xC3 */", "[1]", MeaningAnswer::DoesNotApply},
      {"a long UTF-8 comment", "[1] /* " + long_text + " */", "[1]", MeaningAnswer::Equal},
  };
  file_io::ScratchFolder root;
  const FolderCompareOptions options;
  // Each case writes to the same two file names, so the comparisons must run before the next case
  // begins.
  for (const Case& c : cases) {
    const std::string left = root.write("left.json", c.left).string();
    const std::string right = root.write("right.json", c.right).string();
    EXPECT_EQ(semantic_files_equal("c.json", left, right, options), c.answer) << c.name;
    EXPECT_EQ(semantic_files_equal("c.json", right, left, options), c.answer) << c.name;
    EXPECT_EQ(whole_text_answer(c.left, c.right), c.answer) << c.name;
  }
  // A file that cannot be read gives an answer, DoesNotApply, and not an error.
  EXPECT_EQ(semantic_files_equal("c.json", (root.path() / "missing.json").string(), root.write("r.json", "1").string(), options),
            MeaningAnswer::DoesNotApply);
}

}  // namespace
}  // namespace quorvel::comparison::folder
