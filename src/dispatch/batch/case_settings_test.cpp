/*
 * Runs case_settings and sheet_keys on small hand-built option levels and checks the merged
 * settings or the exact error. Two helpers build the input, values_of for a level and texts for a
 * list value. Together the tests hold the merging order of the two levels, the order in which
 * problems are reported, and the defaults that apply without keys. Since values go straight into
 * OptionValues, they can also have forms that a manifest reader would drop, such as null.
 */
#include "dispatch/batch/case_settings.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::batch {
namespace {

using value::Value;

// Entries of an initializer_list are const, so key and value are copied into the level.
OptionValues values_of(std::initializer_list<std::pair<const char*, Value>> entries) {
  OptionValues out;
  for (const auto& [key, value] : entries) out.set(key, value);
  return out;
}

// Gives a list even for one item, which matters where a lone text and a list take different
// branches.
Value texts(std::initializer_list<const char*> items) {
  value::Array out;
  for (const char* item : items) out.emplace_back(item);
  return Value(std::move(out));
}

TEST(BatchCaseSettings, CaseFirstSwitchesAndJoinedRulesTopLevelFirst) {
  const OptionValues top = values_of({{"ignoreWhitespace", Value(true)}, {"ignoreText", Value("top")}});
  const OptionValues own = values_of({{"ignoreWhitespace", Value(false)}, {"ignoreText", Value("own")},
                                      {"ignorePresets", Value("uuid")}});
  const auto settings = case_settings(top, own);
  ASSERT_TRUE(settings);
  EXPECT_FALSE(settings->text.ignore_whitespace);
  ASSERT_EQ(settings->text.ignore_rules.size(), 3u);
  // The preset leads although the case gives it, because rules are grouped by key first and by
  // level second.
  EXPECT_EQ(settings->text.ignore_rules[0].preset, "uuid");
  EXPECT_EQ(settings->text.ignore_rules[1].pattern, "top");
  EXPECT_EQ(settings->text.ignore_rules[2].pattern, "own");
  // With an empty case the top level's switch applies, which shows that the false above came from
  // the case.
  EXPECT_TRUE(case_settings(top, {})->text.ignore_whitespace);
  EXPECT_TRUE(settings->text.normalize_line_endings);
}

TEST(BatchCaseSettings, DefaultsWithoutKeys) {
  const auto settings = case_settings({}, {});
  ASSERT_TRUE(settings);
  EXPECT_TRUE(settings->image.ignore_regions.empty());
  // Zero is the first frame, written as 1 in a manifest.
  EXPECT_EQ(settings->image.frame, 0u);
  EXPECT_EQ(settings->image.threshold, 16);
  EXPECT_TRUE(settings->folder.compare_archive_contents);
  EXPECT_FALSE(settings->folder.respect_gitignore);
  EXPECT_FALSE(settings->left_encoding);
  EXPECT_EQ(settings->data_rules.numeric_tolerance, 0.0);
}

TEST(BatchCaseSettings, RuleProblemsInStepOrder) {
  using errors::AppError;
  value::Array fifty_one;
  for (int i = 0; i < 51; ++i) fifty_one.emplace_back("r" + std::to_string(i));
  // The rows are matched by full message, and all expect the ignore-rule kind, the tolerance rows
  // included. The first row breaks two rules at once and expects the empty pattern to be reported
  // before the count of 51.
  const std::vector<std::pair<OptionValues, std::string>> rows = {
      {values_of({{"ignoreLines", texts({""})}, {"ignoreText", Value(fifty_one)}}),
       "ignoreLines has an empty pattern, which would ignore nothing"},
      {values_of({{"ignoreText", Value(fifty_one)}}), "A comparison takes at most 50 ignore rules; 51 were given"},
      {values_of({{"ignorePresets", Value("UUID")}}),
       "Unknown ignore preset \"UUID\"; the presets are iso-timestamp, log-timestamp, uuid, hex-address, long-number, "
       "duration"},
      {values_of({{"numberTolerance", Value(true)}}), "numberTolerance true is not a number of 0 or more, such as 0.01"},
      {values_of({{"numberTolerance", Value("  ")}}), "numberTolerance needs a number of 0 or more, such as 0.01"},
  };
  for (const auto& [own, message] : rows) {
    const auto settings = case_settings({}, own);
    ASSERT_FALSE(settings) << message;
    EXPECT_EQ(settings.error().kind(), AppError::Kind::InvalidIgnoreRule) << message;
    EXPECT_EQ(settings.error().describe(), message);
  }
  // The other side of the limit: exactly 50 rules are accepted.
  value::Array fifty;
  for (int i = 0; i < 50; ++i) fifty.emplace_back("r" + std::to_string(i));
  EXPECT_TRUE(case_settings({}, values_of({{"ignoreText", Value(fifty)}})));
  EXPECT_TRUE(case_settings({}, values_of({{"ignoreLines", texts({" "})}})));
}

TEST(BatchCaseSettings, LanguagesByNameAndExtension) {
  // Returns the whole expected, so the lines below can read either the language or the error from
  // it.
  const auto language = [](const char* written) { return case_settings({}, values_of({{"language", Value(written)}})); };
  EXPECT_EQ(language("Auto")->text.language, std::nullopt);
  EXPECT_EQ(language("Text")->text.language, "plaintext");
  EXPECT_EQ(language("RS")->text.language, "rust");
  EXPECT_EQ(language("klingon").error().describe(),
            "Unknown language \"klingon\"; use auto, a language such as rust, typescript, python, json, or plaintext, "
            "or a file extension such as rs (see docs/language-support.md)");
}

TEST(BatchCaseSettings, Alignments) {
  // Each pair is valid alone; the refusal comes from checking both levels' pairs as one list.
  const auto crossing = case_settings(values_of({{"align", Value("10:10")}}), values_of({{"align", Value("5:20")}}));
  ASSERT_FALSE(crossing);
  EXPECT_EQ(crossing.error().kind(), errors::AppError::Kind::InvalidSyncPoint);
  EXPECT_TRUE(crossing.error().describe().starts_with("align: ")) << crossing.error().describe();
  value::Array pairs;
  pairs.emplace_back("3 : 5");
  value::Object seven;
  // get_or_add_null returns a reference to the new member, which the assignment fills. The object
  // mixes a number with a text that has a plus sign, to cover both ways of reading a line.
  seven.get_or_add_null("left") = Value(7);
  seven.get_or_add_null("right") = Value("+9");
  pairs.emplace_back(Value(std::move(seven)));
  const auto good = case_settings({}, values_of({{"align", Value(std::move(pairs))}}));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->text.sync_points, (std::vector<domain::SyncPoint>{{3, 5}, {7, 9}}));
  // In turn: a zero line, no colon, a right side that is not a plain number, a value that is
  // neither text nor object, and null.
  for (const Value& bad : {Value("0:5"), Value("12-40"), Value("12:40:50"), Value(12), Value()}) {
    const auto refused = case_settings({}, values_of({{"align", bad}}));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().describe().find("is not a pair of lines") != std::string::npos);
  }
}

TEST(BatchCaseSettings, SheetKeysMergedAndRefused) {
  value::Object top;
  top.get_or_add_null("Data") = Value("id");
  value::Object own;
  own.get_or_add_null("Data") = Value("code");
  own.get_or_add_null("Other") = texts({"key, second"});
  const Value top_value(std::move(top));
  const Value own_value(std::move(own));
  const auto merged = sheet_keys(&top_value, &own_value);
  ASSERT_TRUE(merged);
  // The case's columns replace the top level's for the same sheet; joining them would give id and
  // code.
  EXPECT_EQ(merged->at("Data"), std::vector<std::string>{"code"});
  EXPECT_EQ(merged->at("Other"), (std::vector<std::string>{"key", "second"}));
  // A list is refused at this level, though it is a valid value for a sheet inside the map.
  const Value list = texts({"a"});
  EXPECT_EQ(sheet_keys(&list, nullptr).error(),
            "sheetKeys must map sheet names to key columns, such as {Data: id} or {Data: [id, region]} (received [\"a\"])");
}

TEST(BatchCaseSettings, ToleranceDataPathsArrayKeysImagesEncodingsAndFolders) {
  const auto tolerance = case_settings({}, values_of({{"numberTolerance", Value("0.01")}}));
  ASSERT_TRUE(tolerance);
  EXPECT_EQ(tolerance->text.number_tolerance, "0.01");
  // One key feeds two settings: the text as written, and its parsed number for the data rules.
  EXPECT_DOUBLE_EQ(tolerance->data_rules.numeric_tolerance, 0.01);
  EXPECT_EQ(case_settings({}, values_of({{"ignorePaths", Value("items")}})).error().describe(),
            "ignorePaths \"items\" must be a path that starts with $, such as $.items");
  EXPECT_TRUE(case_settings({}, values_of({{"ignorePaths", Value("$")}})));
  EXPECT_EQ(case_settings({}, values_of({{"arrayKeys", Value("x")}})).error().describe(),
            "arrayKeys \"x\" must map each array's path to the member that keys its objects, such as {\"$.users\": \"id\"}");
  value::Object bad_member;
  // The path lacks the leading $, so the member is refused although its name is fine.
  bad_member.get_or_add_null("users") = Value("id");
  EXPECT_EQ(case_settings({}, values_of({{"arrayKeys", Value(std::move(bad_member))}})).error().describe(),
            "arrayKeys \"users\": \"id\" must be the member that keys the objects of an array whose path starts with $");
  const auto image = case_settings({}, values_of({{"frame", Value(1)}, {"threshold", Value("200")}}));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->image.frame, 0u);
  EXPECT_EQ(image->image.threshold, 200);
  EXPECT_FALSE(case_settings({}, values_of({{"frame", Value(0)}})));
  EXPECT_FALSE(case_settings({}, values_of({{"imageOffset", Value("20000,0")}})));
  const auto encodings = case_settings(values_of({{"leftEncoding", Value("utf-16le")}}),
                                       values_of({{"encoding", Value("latin1")}}));
  ASSERT_TRUE(encodings);
  // The top level's leftEncoding outranks the case's shared encoding, which fills the right side
  // alone. Names are compared through from_name, so the test does not depend on how a name is
  // spelt inside.
  EXPECT_EQ(encodings->left_encoding->name(), encodings::TextEncoding::from_name("utf-16le")->name());
  EXPECT_EQ(encodings->right_encoding->name(), encodings::TextEncoding::from_name("latin1")->name());
  EXPECT_EQ(case_settings({}, values_of({{"encoding", Value("nope")}})).error().kind(),
            errors::AppError::Kind::UnknownEncoding);
  const auto sizes = case_settings({}, values_of({{"minSize", Value("10K")}, {"maxSize", Value(2048)}}));
  ASSERT_TRUE(sizes);
  // K stands for 1024 bytes, so 10K is 10 * 1024 = 10240; the second bound shows that a plain
  // number works as well as a text.
  EXPECT_EQ(sizes->folder.min_size, 10240u);
  EXPECT_EQ(sizes->folder.max_size, 2048u);
}

}  // namespace
}  // namespace quorvel::comparison::batch
