/*
 * Feeds base, ours and theirs texts through the merge and compares the merged text and the report
 * that comes with it, mostly byte for byte. Most merges go through merge_file, for JSON by way of
 * dm_by_data; the choice of a format, the count of lost comments and the wording of the summary
 * are also called directly. Two of the conflict cases hand the marked text to
 * conflict_markers::resolve, which ties the marker layout to what that reader can take apart
 * again.
 */
#include "engines/data_merge/data_merge.hpp"

#include <gtest/gtest.h>

#include "formats/conflict_markers/conflict_markers.hpp"

namespace quorvel::comparison::data_merge {
namespace {

constexpr auto DM_JSON = data::DataFormat::Json;

// Passes no line-merge flag and no labels, so conflicts here carry the default names OURS, BASE
// and THEIRS.
domain::ThreeWayMergeResult dm_by_data(std::string_view base, std::string_view ours, std::string_view theirs) {
  return merge_file(base, ours, theirs, DM_JSON, false, std::nullopt);
}

TEST(DataMergeFile, FormatsThatMergeByData) {
  EXPECT_EQ(merge_format("settings.json", "{\"a\": 1}\n"), DM_JSON);
  // The .txt ending decides against a merge by data although the content is valid JSON; the bare
  // name config below leaves the choice to the content.
  EXPECT_EQ(merge_format("notes.txt", "{\"a\": 1}\n"), std::nullopt);
  EXPECT_EQ(merge_format("notes.txt", "text\n"), std::nullopt);
  EXPECT_EQ(merge_format("Info.plist", "<?xml version=\"1.0\"?>\n<plist><dict/></plist>\n"), std::nullopt);
  EXPECT_EQ(merge_format("config", "{\"a\": [1, 2]}\n"), DM_JSON);
  EXPECT_EQ(merge_format("config", "   \n"), std::nullopt);
  EXPECT_EQ(merge_format("settings.ini", "a=1\n"), data::DataFormat::Ini);
  EXPECT_EQ(merge_format("Cargo.toml", "a = 1\n"), data::DataFormat::Toml);
}

TEST(DataMergeFile, WithoutAFormatByLines) {
  // The two sides change neighbouring lines, and the line merge takes both without a conflict.
  // Without a format there is no report, so callers must test data_merge before reading it.
  const auto result = merge_file("a\nb\n", "A\nb\n", "a\nB\n", std::nullopt, false, std::nullopt);
  EXPECT_EQ(result.merged, "A\nB\n");
  EXPECT_FALSE(result.data_merge);
  const merge::ConflictLabels labels{"mine", "yours", std::nullopt};
  EXPECT_EQ(merge_file("a\n", "b\n", "c\n", std::nullopt, false, labels).merged,
            "<<<<<<< mine\nb\n=======\nc\n>>>>>>> yours\n");
}

TEST(DataMergeFile, TheLineMergeFlag) {
  const auto asked = merge_file("{}\n", "{}\n", "{\"a\": 1}\n", DM_JSON, true, std::nullopt);
  ASSERT_TRUE(asked.data_merge);
  // The format is known but the flag wins: the method is Lines, not Fallback, which stands for a
  // merge by data that gave up.
  EXPECT_EQ(*asked.data_merge, line_merge_report(DM_JSON));
  EXPECT_EQ(asked.data_merge->method, domain::DataMergeMethod::Lines);
  EXPECT_EQ(asked.data_merge->summary, "Merged by lines");
  EXPECT_EQ(asked.merged, "{\"a\": 1}\n");
}

TEST(DataMergeFile, NeighbouringMembersMergeByData) {
  const auto result = dm_by_data("{\n  \"a\": 1,\n  \"b\": 2\n}\n", "{\n  \"a\": 10,\n  \"b\": 2\n}\n",
                              "{\n  \"a\": 1,\n  \"b\": 20\n}\n");
  EXPECT_EQ(result.merged, "{\n  \"a\": 10,\n  \"b\": 20\n}\n");
  EXPECT_TRUE(result.clean);
  ASSERT_TRUE(result.data_merge);
  EXPECT_EQ(result.data_merge->method, domain::DataMergeMethod::Data);
  EXPECT_EQ(result.data_merge->summary, "Merged by data: 1 change from ours and 1 change from theirs");
  EXPECT_EQ(result.data_merge->ours_changes, 1u);
  EXPECT_EQ(result.data_merge->theirs_changes, 1u);
}

TEST(DataMergeFile, TheSameChangeIsTheLineMerge) {
  // An identical change counts once for each side and is no conflict, although the text gains a
  // single new value.
  const auto result = dm_by_data("{\"a\": 1}\n", "{\"a\": 2}\n", "{\"a\": 2}\n");
  EXPECT_EQ(result.merged, "{\"a\": 2}\n");
  EXPECT_EQ(result.data_merge->summary, "Merged by data: 1 change from ours and 1 change from theirs");
}

TEST(DataMergeFile, AConflictIsMarkedAroundTheValue) {
  const auto result = dm_by_data("{\n  \"v\": 1,\n  \"w\": 1\n}\n", "{\n  \"v\": 2,\n  \"w\": 1\n}\n",
                              "{\n  \"v\": 3,\n  \"w\": 1\n}\n");
  EXPECT_FALSE(result.clean);
  EXPECT_EQ(result.conflicts, 1u);
  // The markers enclose whole lines, with indentation and comma, so that taking one section leaves
  // a complete document; resolve shows this for ours below.
  EXPECT_EQ(result.merged,
            "{\n<<<<<<< OURS (conflict 1)\n  \"v\": 2,\n||||||| BASE\n  \"v\": 1,\n=======\n  \"v\": 3,\n"
            ">>>>>>> THEIRS\n  \"w\": 1\n}\n");
  EXPECT_EQ(result.data_merge->conflict_paths, std::vector<std::string>{"$.v"});
  EXPECT_EQ(result.data_merge->summary,
            "Merged by data: 1 change from ours and 1 change from theirs; 1 conflicting value at $.v");
  const auto resolved = conflict_markers::resolve(result.merged);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->ours, "{\n  \"v\": 2,\n  \"w\": 1\n}\n");
}

TEST(DataMergeFile, TheBaseSectionShowsTheBasesComments) {
  const auto result = dm_by_data("{\n  \"v\": 1, // base note\n  \"w\": 0\n}\n",
                                 "{\n  \"v\": 2, // ours note\n  \"w\": 0\n}\n", "{\n  \"v\": 3,\n  \"w\": 0\n}\n");
  // Theirs has no comment, yet its section shows ours' note: the value from theirs takes the
  // comment that ours has at that place. The base section keeps its own note.
  EXPECT_EQ(result.merged,
            "{\n<<<<<<< OURS (conflict 1)\n  \"v\": 2, // ours note\n||||||| BASE\n  \"v\": 1, // base note\n"
            "=======\n  \"v\": 3, // ours note\n>>>>>>> THEIRS\n  \"w\": 0\n}\n");
  EXPECT_TRUE(result.data_merge->notes.empty());
}

TEST(DataMergeFile, LargeTextsMergeAsSmallOnes) {
  // Texts of a mebibyte or more are merged by lines beside their trees.
  const std::string pad(1 << 20, 'x');
  auto text = [&](std::string_view a, std::string_view b) {
    return "{\n  \"a\": " + std::string(a) + ",\n  \"b\": " + std::string(b) + ",\n  \"pad\": \"" + pad + "\"\n}\n";
  };
  const auto clean = dm_by_data(text("1", "2"), text("10", "2"), text("1", "20"));
  EXPECT_EQ(clean.merged, text("10", "20"));
  EXPECT_EQ(clean.data_merge->summary, "Merged by data: 1 change from ours and 1 change from theirs");
  const auto same = dm_by_data(text("1", "2"), text("5", "2"), text("5", "2"));
  EXPECT_EQ(same.merged, text("5", "2"));
  const auto conflict = dm_by_data(text("1", "2"), text("3", "2"), text("4", "2"));
  EXPECT_EQ(conflict.conflicts, 1u);
  EXPECT_EQ(conflict.data_merge->conflict_paths, std::vector<std::string>{"$.a"});
  const auto resolved = conflict_markers::resolve(conflict.merged);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->theirs, text("4", "2"));
  // Theirs is a single byte and not valid JSON, so even beside two large texts the outcome is a
  // report with method Fallback.
  const auto fallback = dm_by_data(text("1", "2"), text("1", "2"), "{");
  EXPECT_EQ(fallback.data_merge->method, domain::DataMergeMethod::Fallback);
}

TEST(DataMergeFile, SevenConflictsNameFive) {
  std::string base = "{", ours = "{", theirs = "{";
  for (char c = 'a'; c <= 'g'; ++c) {
    // The first member follows the brace directly and later ones need a comma, so the loop yields
    // valid JSON with members a to g: 0 in the base, 1 in ours, 2 in theirs.
    const std::string sep = c == 'a' ? "\n" : ",\n";
    base += sep + "  \"" + c + "\": 0";
    ours += sep + "  \"" + c + "\": 1";
    theirs += sep + "  \"" + c + "\": 2";
  }
  base += "\n}\n", ours += "\n}\n", theirs += "\n}\n";
  const auto result = dm_by_data(base, ours, theirs);
  // The count covers the seven conflicts, while the path list stops after five and ends in an
  // ellipsis.
  EXPECT_EQ(result.data_merge->summary,
            "Merged by data: 7 changes from ours and 7 changes from theirs; 7 conflicting values at "
            "$.a, $.b, $.c, $.d, $.e, \u2026");
}

TEST(DataMergeFile, FallbackReasons) {
  struct Case {
    const char* base;
    const char* ours;
    const char* theirs;
    const char* summary;
  };
  // Each row repeats a key, and the reason must name the text that does so. In the second row that
  // is the base, so the base is checked as well as the two sides.
  const Case cases[] = {
      {"{\"a\": 1}", "{\"a\": 1, \"a\": 2}", "{\"a\": 3}",
       "Merged by lines: ours has a repeated key or a tag, which its data leaves out"},
      {"{\"a\": 1, \"a\": 1}", "{\"a\": 2}", "{\"a\": 3}",
       "Merged by lines: the base has a repeated key or a tag, which its data leaves out"},
  };
  for (const Case& c : cases) {
    const auto result = dm_by_data(c.base, c.ours, c.theirs);
    ASSERT_TRUE(result.data_merge) << c.ours;
    EXPECT_EQ(result.data_merge->method, domain::DataMergeMethod::Fallback);
    EXPECT_EQ(result.data_merge->summary, c.summary);
  }
  const auto invalid = dm_by_data("{\"a\": 1}", "{\"a\": 1}", "{\"a\": ");
  // Just the opening is compared, as the bracket goes on with the details of the parse error.
  EXPECT_TRUE(invalid.data_merge->summary.starts_with("Merged by lines: theirs is not valid JSON (")) << invalid.data_merge->summary;
  const auto yaml = merge_file("a: 1\n", "a: 1\n", "a: 2\n", data::DataFormat::Yaml, false, std::nullopt);
  EXPECT_EQ(yaml.data_merge->method, domain::DataMergeMethod::Data);
  EXPECT_EQ(yaml.merged, "a: 2\n");
  // One tagged value in ours sends the whole file to the line merge; the repeated key in theirs
  // below does the same.
  const auto tagged = merge_file("a: 1\n", "a: !t 1\n", "a: 2\n", data::DataFormat::Yaml, false, std::nullopt);
  EXPECT_EQ(tagged.data_merge->summary, "Merged by lines: ours has a repeated key or a tag, which its data leaves out");
  const auto repeated = merge_file("a: 1\n", "a: 1\n", "a: 2\na: 3\n", data::DataFormat::Yaml, false, std::nullopt);
  EXPECT_EQ(repeated.data_merge->summary,
            "Merged by lines: theirs has a repeated key or a tag, which its data leaves out");
  const auto ini = merge_file("a=1\n", "a=1\na=2\n", "a=3\n", data::DataFormat::Ini, false, std::nullopt);
  EXPECT_EQ(ini.data_merge->summary, "Merged by lines: ours has a repeated key or a tag, which its data leaves out");
  // Three identical texts still take the path by data, so a merge without changes reports Data.
  const auto toml = merge_file("[s]\nport = 1\n", "[s]\nport = 1\n", "[s]\nport = 1\n", data::DataFormat::Toml, false,
                               std::nullopt);
  EXPECT_EQ(toml.data_merge->method, domain::DataMergeMethod::Data);
}

TEST(DataMergeFile, MarksNumbersAndCommentsKept) {
  // Ours starts with a byte order mark and theirs has none: the result follows ours. The 23-digit
  // number and the 1.50 must come out as spelled; a double would round the first and lose the
  // final zero of the second.
  const auto kept = dm_by_data("\xEF\xBB\xBF{\"big\": 12345678901234567890123, \"x\": 1.50, \"y\": 1}\n",
                            "\xEF\xBB\xBF{\"big\": 12345678901234567890123, \"x\": 1.50, \"y\": 2}\n",
                            "{\"big\": 12345678901234567890123, \"x\": 1.50, \"y\": 1, \"z\": 3}\n");
  EXPECT_EQ(kept.merged, "\xEF\xBB\xBF{\"big\": 12345678901234567890123, \"x\": 1.50, \"y\": 2, \"z\": 3}\n");
  // The comment b from theirs is missing from the merged text, so one is lost.
  EXPECT_EQ(lost_comments(DM_JSON, "// a\n", "// a\n", "// b\n", "// a\n"), 1u);
  // The base had this comment and ours dropped it, so its absence is a deletion and not a loss.
  EXPECT_EQ(lost_comments(DM_JSON, "// a\n", "x\n", "// a\n", "x\n"), 0u);
  // With an empty base, a, c and b are new and missing, which makes three.
  EXPECT_EQ(lost_comments(DM_JSON, "", "// a\n// c\n", "// b\n", ""), 3u);
}

TEST(DataMergeFile, Summaries) {
  EXPECT_EQ(merge_summary(2, 1, std::vector<std::string>{"$.version"}),
            "Merged by data: 2 changes from ours and 1 change from theirs; 1 conflicting value at $.version");
  // Zero takes the plural, and without paths the part after the semicolon is left out.
  EXPECT_EQ(merge_summary(0, 0, {}), "Merged by data: 0 changes from ours and 0 changes from theirs");
}

}  // namespace
}  // namespace quorvel::comparison::data_merge

namespace quorvel::comparison::data_merge {
namespace {

TEST(DataMergeFile, YamlKeepsOursLayout) {
  EXPECT_EQ(merge_format("a.yaml", "a: 1\n"), data::DataFormat::Yaml);
  EXPECT_EQ(merge_format("a.yml", "a: 1\n"), data::DataFormat::Yaml);
  EXPECT_EQ(merge_format("settings", "a: 1\nb:\n  - x\n"), data::DataFormat::Yaml);
  // Theirs re-indents and adds a key; ours changes a value: the lines conflict, the data does not.
  const auto merged = merge_file("# top\ns:\n    a: 1   # one\n    b: no\n",
                                 "# top\ns:\n    a: 2   # one\n    b: no\n",
                                 "# top\ns:\n  a: 1   # one\n  b: no\n  c: 'on'\n", data::DataFormat::Yaml, false,
                                 std::nullopt);
  ASSERT_TRUE(merged.data_merge);
  EXPECT_EQ(merged.data_merge->method, domain::DataMergeMethod::Data) << merged.data_merge->summary;
  // The new key c comes from a text indented by two and is written at ours' four. Its quotes stay,
  // as a plain on is a boolean to YAML 1.1 readers.
  EXPECT_EQ(merged.merged, "# top\ns:\n    a: 2   # one\n    b: no\n    c: 'on'\n");
}

}  // namespace
}  // namespace quorvel::comparison::data_merge
