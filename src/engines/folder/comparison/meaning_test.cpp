/*
 * Writes pairs of small files into a scratch folder and checks which of the three answers
 * semantic_files_equal gives for them. The two tables run each pair in both directions, so an
 * answer may not depend on which side is the left one. For JSON the answer is also held against a
 * second route that takes both texts whole from memory, so the two have to agree. The last two
 * tests keep the files fixed and vary the name or an option instead.
 */
#include "engines/folder/comparison/meaning.hpp"

#include <gtest/gtest.h>

#include "engines/json/comparison.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder {
namespace {

// The answer of reading both files whole, as the files were judged before they were read in pieces.
MeaningAnswer whole_text_answer(std::string_view left, std::string_view right) {
  // Tested on the whole text before parsing, because a bad byte must give DoesNotApply even inside
  // a comment or after the document, where it belongs to no value.
  if (!encodings::is_valid_utf8(left) || !encodings::is_valid_utf8(right)) return MeaningAnswer::DoesNotApply;
  const auto result = json::compare_with_options(left, right, {});
  if (!result) return MeaningAnswer::DoesNotApply;
  // A comparison that failed has already left above, so a total of zero here means equal values
  // and not merely that nothing was compared.
  return domain::counted_total(result->summary) == 0 ? MeaningAnswer::Equal : MeaningAnswer::NotEqual;
}

TEST(SemanticFilesEqual, JsonFilesReadInPiecesAnswerAsWholeTexts) {
  // Past the reader's first window, with two-byte characters cut by its end.
  const std::string long_text = "x" + std::string(700'000, 'a') + [] {
    std::string s;
    // Two bytes each, so 600,000 after the 700,001 before them. Behind the two bytes of an opening
    // bracket and quote the first of these characters starts at offset 700,003; all of them then
    // start at odd offsets, and a window that ends at an even offset splits one.
    for (int i = 0; i < 300'000; ++i) s += "\xC3\xA9";
    return s;
  }();
  struct Case {
    std::string name, left, right;
    MeaningAnswer answer;
  };
  // The invalid bytes sit where a reader in pieces could miss them: in a comment, behind the
  // closing brace, as a lead byte with nothing after it, and at the end of a comment longer than a
  // million bytes.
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
  for (const Case& c : cases) {
    const std::string left = root.write("left.json", c.left).string();
    const std::string right = root.write("right.json", c.right).string();
    EXPECT_EQ(semantic_files_equal("c.json", left, right, options), c.answer) << c.name;
    EXPECT_EQ(semantic_files_equal("c.json", right, left, options), c.answer) << c.name;
    EXPECT_EQ(whole_text_answer(c.left, c.right), c.answer) << c.name;
  }
  // A side that cannot be opened answers DoesNotApply instead of failing the call.
  EXPECT_EQ(semantic_files_equal("c.json", (root.path() / "missing.json").string(), root.write("r.json", "1").string(), options),
            MeaningAnswer::DoesNotApply);
}

TEST(SemanticFilesEqual, EveryFormatByItsEngine) {
  struct Case {
    std::string name, left, right;
    MeaningAnswer answer;
  };
  // The equal pairs differ only in what their format gives no meaning: key order, quoting,
  // spacing, comments, and for CSV even the delimiter. The \xE9 rows hold one letter in two
  // encodings; they must answer DoesNotApply, not NotEqual, since one side is not UTF-8. "c.YML"
  // shows that the letter case of the extension does not matter.
  const Case cases[] = {
      {"c.yaml", "a: 1\nb: [1, 2]\n", "b:\n  - 1\n  - 2\na: 1\n", MeaningAnswer::Equal},
      {"c.yaml", "a: 1\n", "a: 2\n", MeaningAnswer::NotEqual},
      {"c.yaml", "a: [1\n", "a: [1]\n", MeaningAnswer::DoesNotApply},
      {"c.YML", "a: 'x'\n", "a: x\n", MeaningAnswer::Equal},
      {"c.yml", "a: x\n", "a: y\n", MeaningAnswer::NotEqual},
      {"c.toml", "a = 1\nt = { b = \"x\" }\n", "a = 1\n\n[t]\nb = 'x'\n", MeaningAnswer::Equal},
      {"c.toml", "a = 1\n", "a = 2\n", MeaningAnswer::NotEqual},
      {"c.toml", "a = \n", "a = 1\n", MeaningAnswer::DoesNotApply},
      {"c.ini", "[s]\nk = v\n", "; note\n[s]\nk=v\n", MeaningAnswer::Equal},
      {"c.ini", "[s]\nk = v\n", "[s]\nk = w\n", MeaningAnswer::NotEqual},
      {"c.ini", "[s]\n= v\n", "[s]\nk = v\n", MeaningAnswer::DoesNotApply},
      {"c.xml", "<a><b x=\"1\"/></a>", "<a>\n  <b x='1'></b>\n</a>\n", MeaningAnswer::Equal},
      {"c.xml", "<a><b x=\"1\"/></a>", "<a><b x=\"2\"/></a>", MeaningAnswer::NotEqual},
      {"c.xml", "<a><b></a>", "<a><b/></a>", MeaningAnswer::DoesNotApply},
      {"c.csv", "a,b\n1,2\n", "a;b\n1;2\n", MeaningAnswer::Equal},
      {"c.csv", "a,b\n1,2\n", "a,b\n1,3\n", MeaningAnswer::NotEqual},
      {"c.csv", "a,b\n1,\xE9\n", "a,b\n1,\xC3\xA9\n", MeaningAnswer::DoesNotApply},
      {"app.env", "A=1\nB=2\n", "# vars\nB=2\nA=1\n", MeaningAnswer::Equal},
      {"app.env", "A=1\n", "A=2\n", MeaningAnswer::NotEqual},
      {"app.env", "A=\xE9\n", "A=\xC3\xA9\n", MeaningAnswer::DoesNotApply},
      // A name alone is no extension.
      {".env", "A=1\nB=2\n", "B=2\nA=1\n", MeaningAnswer::DoesNotApply},
      {"c.txt", "a\n", "a\n", MeaningAnswer::DoesNotApply},
  };
  file_io::ScratchFolder root;
  const FolderCompareOptions options;
  for (const Case& c : cases) {
    // The files on disk carry no extension, so only the name passed as the first argument can
    // choose the format.
    const std::string left = root.write("left", c.left).string();
    const std::string right = root.write("right", c.right).string();
    EXPECT_EQ(semantic_files_equal(c.name, left, right, options), c.answer) << c.name << ": " << c.left;
    EXPECT_EQ(semantic_files_equal(c.name, right, left, options), c.answer) << c.name << ": " << c.right;
  }
}

TEST(SemanticFilesEqual, IgnorePathsApplyToJsonOnly) {
  file_io::ScratchFolder root;
  FolderCompareOptions options;
  // With this path ignored only b remains, 2 on both sides, so the JSON answer is Equal. The same
  // text is also valid YAML, where 1 against 3 still counts.
  options.semantic_ignore_paths = {"$.a"};
  const std::string left = root.write("left", "{\"a\": 1, \"b\": 2}").string();
  const std::string right = root.write("right", "{\"a\": 3, \"b\": 2}").string();
  EXPECT_EQ(semantic_files_equal("c.json", left, right, options), MeaningAnswer::Equal);
  EXPECT_EQ(semantic_files_equal("c.yaml", left, right, options), MeaningAnswer::NotEqual);
}

TEST(SemanticFilesEqual, OrdinaryWarningsCountOnlyAsDifferencesWhenAsked) {
  file_io::ScratchFolder root;
  // Rows wider than the header: ordinary warnings on both sides, and the same rows.
  const std::string left = root.write("left", "a,b\n1,2,3\n").string();
  // The blank line makes the bytes differ while the rows stay the same.
  const std::string right = root.write("right", "a,b\n\n1,2,3\n").string();
  FolderCompareOptions options;
  EXPECT_EQ(semantic_files_equal("t.csv", left, right, options), MeaningAnswer::Equal);
  // Nothing but this switch changes between the two answers, so the warnings alone turn Equal into
  // NotEqual.
  options.warnings_as_differences = true;
  EXPECT_EQ(semantic_files_equal("t.csv", left, right, options), MeaningAnswer::NotEqual);
}

}  // namespace
}  // namespace quorvel::comparison::folder
