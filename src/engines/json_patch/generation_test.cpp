/*
 * Runs whole exports from JSON texts through generate_inputs, so reading, comparing, planning and
 * writing are tested together rather than apart. The expected texts are compared byte for byte,
 * which fixes member order, spacing, number spelling and the closing line break as well as the
 * operations. Most tests go through the helper patch, which expects success; the failure cases
 * call generate_inputs directly and look at the error. Notes are compared as whole lists, so an
 * extra note or another order fails too.
 */
#include "engines/json_patch/generation.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::json_patch {
namespace {

using data::DataFormat;
using data::DataInput;

constexpr data::FormatPair JSON_PAIR{DataFormat::Json, DataFormat::Json};

// EXPECT_TRUE records a failure but lets the test go on, so an empty export is returned instead of
// reading a value that is not there. The error is described only in the failing branch, where made
// does hold one.
JsonPatchExport patch(std::string_view left, std::string_view right, PatchFormat kind,
                      const domain::StructuredCompareOptions& options = {},
                      const std::optional<ReviewedSubset>& reviewed = std::nullopt) {
  auto made = generate_inputs(JSON_PAIR, DataInput::text(left), DataInput::text(right), options, reviewed, kind);
  EXPECT_TRUE(made) << made.error().describe();
  return made ? std::move(*made) : JsonPatchExport{};
}

// The note lists default to empty, so a row that leaves them out expects no notes. A row with
// notes for the merge patch alone has to give {} for the JSON patch first.
struct Case {
  const char* name;
  std::string_view left;
  std::string_view right;
  std::string_view json_patch;
  std::string_view merge_patch;
  std::vector<std::string> json_notes = {};
  std::vector<std::string> merge_notes = {};
};

// Operations apply one after another, so the order is part of what is expected. In "keyed item
// changed inside", /1/v is replaced while the item with id 2 still stands at index 1, and only
// then does the item at 0 move to 1. In a merge patch null means removal, which is why a member
// that is really null brings a note, while a null inside an array brings none.
TEST(Generation, PatchTexts) {
  // Removing 3 before 1 from [0,1,2,3,4] keeps both indexes valid; the other way round, the item
  // at 3 would have slid to 2. Additions run upwards instead: with id 0 put in at 0 the array
  // holds ids 0, 1, 3, so index 2 is the place of id 2.
  const Case cases[] = {
      {"equal objects", R"({"a":1})", R"({"a":1})", "[]\n", "{}\n"},
      {"equal scalars", "1", "1", "[]\n", "1\n"},
      {"root becomes an array", R"({"a":1})", "[1]", "[\n  { \"op\": \"replace\", \"path\": \"\", \"value\": [1] }\n]\n",
       "[\n  1\n]\n"},
      {"members in byte order", R"({"a":1,"B":1})", R"({"a":2,"B":2})",
       "[\n  { \"op\": \"replace\", \"path\": \"/B\", \"value\": 2 },\n  { \"op\": \"replace\", \"path\": \"/a\", \"value\": 2 }\n]\n",
       "{\n  \"B\": 2,\n  \"a\": 2\n}\n"},
      {"added null member", "{}", R"({"n":null})", "[\n  { \"op\": \"add\", \"path\": \"/n\", \"value\": null }\n]\n",
       "{\n  \"n\": null\n}\n", {}, {"A merge patch cannot set $.n to null: applying it leaves the member out instead"}},
      {"removed member", R"({"r":{"x":1}})", "{}", "[\n  { \"op\": \"remove\", \"path\": \"/r\" }\n]\n",
       "{\n  \"r\": null\n}\n"},
      {"nested null in a new object", "{}", R"({"o":{"p":null,"q":[null]}})",
       "[\n  { \"op\": \"add\", \"path\": \"/o\", \"value\": {\"p\":null,\"q\":[null]} }\n]\n",
       "{\n  \"o\": {\n    \"p\": null,\n    \"q\": [\n      null\n    ]\n  }\n}\n", {},
       {"A merge patch cannot set $.o.p to null: applying it leaves the member out instead"}},
      {"escaped names", R"({"a/b~":1})", R"({"a/b~":2})",
       "[\n  { \"op\": \"replace\", \"path\": \"/a~1b~0\", \"value\": 2 }\n]\n", "{\n  \"a/b~\": 2\n}\n"},
      {"spelling kept", R"({"n":1})", R"({"n":0.10000000000000000000001})",
       "[\n  { \"op\": \"replace\", \"path\": \"/n\", \"value\": 0.10000000000000000000001 }\n]\n",
       "{\n  \"n\": 0.10000000000000000000001\n}\n"},
      {"reordered items move", R"({"a":["a","b","c"]})", R"({"a":["c","a","b"]})",
       "[\n  { \"op\": \"move\", \"from\": \"/a/2\", \"path\": \"/a/0\" }\n]\n",
       "{\n  \"a\": [\n    \"c\",\n    \"a\",\n    \"b\"\n  ]\n}\n", {},
       {"The array at $.a is replaced whole, as a merge patch replaces arrays"}},
      {"items appended", "[1]", "[1,2,3]",
       "[\n  { \"op\": \"add\", \"path\": \"/1\", \"value\": 2 },\n  { \"op\": \"add\", \"path\": \"/2\", \"value\": 3 }\n]\n",
       "[\n  1,\n  2,\n  3\n]\n", {}, {"The array at $ is replaced whole, as a merge patch replaces arrays"}},
      {"removals from the highest down", "[0,1,2,3,4]", "[0,2,4]",
       "[\n  { \"op\": \"remove\", \"path\": \"/3\" },\n  { \"op\": \"remove\", \"path\": \"/1\" }\n]\n",
       "[\n  0,\n  2,\n  4\n]\n", {}, {"The array at $ is replaced whole, as a merge patch replaces arrays"}},
      {"keyed item added between kept ones", R"([{"id":1},{"id":3}])", R"([{"id":0},{"id":1},{"id":2},{"id":3}])",
       "[\n  { \"op\": \"add\", \"path\": \"/0\", \"value\": {\"id\":0} },\n  { \"op\": \"add\", \"path\": \"/2\", \"value\": "
       "{\"id\":2} }\n]\n",
       "[\n  {\n    \"id\": 0\n  },\n  {\n    \"id\": 1\n  },\n  {\n    \"id\": 2\n  },\n  {\n    \"id\": 3\n  }\n]\n", {}, {"The array at $ is replaced whole, as a merge patch replaces arrays"}},
      {"keyed item changed inside", R"([{"id":1,"v":1},{"id":2,"v":1}])", R"([{"id":2,"v":2},{"id":1,"v":1}])",
       "[\n  { \"op\": \"replace\", \"path\": \"/1/v\", \"value\": 2 },\n  { \"op\": \"move\", \"from\": \"/0\", \"path\": "
       "\"/1\" }\n]\n",
       "[\n  {\n    \"id\": 2,\n    \"v\": 2\n  },\n  {\n    \"id\": 1,\n    \"v\": 1\n  }\n]\n", {}, {"The array at $ is replaced whole, as a merge patch replaces arrays"}},
  };
  // Each row is made in both formats, and its name is printed with a mismatch, as the line number
  // alone would not tell the rows apart.
  for (const Case& c : cases) {
    const JsonPatchExport json = patch(c.left, c.right, PatchFormat::JsonPatch);
    EXPECT_EQ(json.text, c.json_patch) << c.name;
    EXPECT_EQ(json.notes, c.json_notes) << c.name;
    const JsonPatchExport merge = patch(c.left, c.right, PatchFormat::MergePatch);
    EXPECT_EQ(merge.text, c.merge_patch) << c.name;
    EXPECT_EQ(merge.notes, c.merge_notes) << c.name;
  }
}

TEST(Generation, ChangeCounts) {
  EXPECT_EQ(patch("{}", "{}", PatchFormat::MergePatch).changes, 0u);
  // Equal scalars still count one change, because a merge patch that is not an object replaces its
  // target even when the value is the same.
  EXPECT_EQ(patch("1", "1", PatchFormat::MergePatch).changes, 1u);
  // The count covers b, c and d; a only leads to its members and is not counted itself.
  EXPECT_EQ(patch(R"({"a":{"b":1,"c":1},"d":1})", R"({"a":{"b":2,"c":2},"d":2})", PatchFormat::MergePatch).changes, 3u);
  // For a JSON patch the operations are counted, here the removals at 3 and at 1.
  EXPECT_EQ(patch("[0,1,2,3,4]", "[0,2,4]", PatchFormat::JsonPatch).changes, 2u);
}

TEST(Generation, ReadingNotes) {
  // The comment and the trailing comma on the left together give one note, not two.
  const JsonPatchExport lenient = patch("{\"a\":1,} // c", R"({"a":1})", PatchFormat::JsonPatch);
  EXPECT_EQ(lenient.notes, std::vector<std::string>{
                               "The original has comments or trailing commas; the patch applies to its value, read as JSON"});
  // A trailing comma on the right is not noted, since the patch is applied to the left document.
  EXPECT_TRUE(patch(R"({"a":1})", "{\"a\":1,}", PatchFormat::JsonPatch).notes.empty());
  // Both texts repeat the key, yet only the left one brings a note.
  const JsonPatchExport repeated = patch(R"({"a":1,"a":2})", R"({"a":2,"a":2})", PatchFormat::JsonPatch);
  EXPECT_EQ(repeated.notes, std::vector<std::string>{"The original JSON repeats the key at $.a; the patch applies to "
                                                     "its last value, as the comparison does"});
}

TEST(Generation, ReviewedSubsets) {
  // An empty set is not the same as no set: 1 became 2, but nothing is marked reviewed, so the
  // patch is empty.
  EXPECT_EQ(patch(R"({"a":1})", R"({"a":2})", PatchFormat::JsonPatch, {}, ReviewedSubset{}).text, "[]\n");
  // x at index 1 is held back, so y, reviewed, cannot be added at index 2.
  const JsonPatchExport held =
      patch(R"(["p"])", R"(["p","x","y"])", PatchFormat::JsonPatch, {}, ReviewedSubset{{"$[2]", "added"}});
  // The export still succeeds. The addition that cannot stand alone is left out and named in a
  // note instead of failing the patch.
  EXPECT_EQ(held.text, "[]\n");
  EXPECT_EQ(held.notes, std::vector<std::string>{"$[2] is marked reviewed but left out, as the array changes it depends "
                                                 "on are not marked reviewed"});
}

TEST(Generation, IgnoredItemsAtTheEndStillMove) {
  domain::StructuredCompareOptions options;
  // Only the old item at index 4 is ignored, while the one at index 3 is removed. Removing 3 alone
  // would slide the ignored item down to index 3, so the patch has to remove both, the higher
  // index first.
  options.ignore_paths = {"$[4]"};
  const JsonPatchExport shrinking = patch(R"([{"a":0},{"a":1},{"a":2},{"a":3},{"a":4}])", R"([{"a":0},{"a":1},{"a":2}])",
                                          PatchFormat::JsonPatch, options);
  EXPECT_EQ(shrinking.text,
            "[\n  { \"op\": \"remove\", \"path\": \"/4\" },\n  { \"op\": \"remove\", \"path\": \"/3\" }\n]\n");
  EXPECT_EQ(shrinking.notes, std::vector<std::string>{"$[4] is ignored, but the patch removes it so that it does not "
                                                      "move into the place of a removed item"});
}

TEST(Generation, Failures) {
  auto bad = generate_inputs(JSON_PAIR, DataInput::text("{"), DataInput::text("{"), {}, std::nullopt,
                             PatchFormat::JsonPatch);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), errors::AppError::Kind::InvalidJson);
  // The byte 0xff occurs nowhere in valid UTF-8. The left text is valid here, so the error must
  // come from the right document.
  auto not_text = generate_inputs(JSON_PAIR, DataInput::text("{}"), DataInput::bytes("\xff"), {}, std::nullopt,
                                  PatchFormat::JsonPatch);
  ASSERT_FALSE(not_text);
  EXPECT_EQ(not_text.error().kind(), errors::AppError::Kind::UnsupportedEncoding);
  std::string left = "[";
  std::string right = "[";
  // Builds 50,001 items that differ at every index, one more than the cap allows. The item at 0
  // goes in without a comma.
  for (int i = 0; i < 50'001; ++i) {
    left += i == 0 ? "0" : ",0";
    right += i == 0 ? "1" : ",1";
  }
  left += "]";
  right += "]";
  auto capped = generate_inputs(JSON_PAIR, DataInput::text(left), DataInput::text(right), {}, std::nullopt,
                                PatchFormat::JsonPatch);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().kind(), errors::AppError::Kind::ExportFailed);
  // The cap is printed as plain digits, without a separator.
  EXPECT_EQ(capped.error().text(), "The documents have more than 50000 differences, more than a patch is made from");
}

}  // namespace
}  // namespace quorvel::comparison::json_patch
