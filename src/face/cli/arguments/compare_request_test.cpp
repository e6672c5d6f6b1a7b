/*
 * Runs argument lists through the comparison parser and checks either the resulting options or the
 * exact refusal text. compare_options_of serves the lists that must parse, while refusal_of and
 * expect_refusals serve those that must not. Since messages are compared word for word, a change
 * of wording in a reader shows up here. Several tests put two problems in one list, which pins the
 * order of the checks as well as the checks themselves.
 */
#include <gtest/gtest.h>

#include "face/cli/arguments/parse_test_support.hpp"
#include "dispatch/registry/mode.hpp"

namespace quorvel::cli::arguments {
namespace {

using testing::compare_options_of;
using testing::expect_refusals;
using testing::refusal_of;

// Pins what a request holds when only the two paths are given; several later tests rely on these
// defaults by comparing against them.
TEST(CompareRequest, TwoPathsAndTheDefaults) {
  const auto options = compare_options_of({"a.txt", "b.txt"});
  EXPECT_EQ(options.left, "a.txt");
  EXPECT_EQ(options.right, "b.txt");
  EXPECT_EQ(options.context, 3u);
  EXPECT_EQ(options.format, std::nullopt);
  EXPECT_EQ(options.mode, nullptr);
  EXPECT_EQ(options.color, ColorChoice::Auto);
  EXPECT_EQ(options.image, comparison::request::ImageSettings{});
  // The comparison with a default ImageSettings would still pass if the default itself changed, so
  // the number is pinned separately. The line-ending switch below is checked for the same reason.
  EXPECT_EQ(options.image.threshold, 16);
  EXPECT_EQ(options.folder, comparison::request::FolderSettings{});
  EXPECT_EQ(options.data_rules, DataRules{});
  EXPECT_EQ(options.text, domain::TextCompareOptions{});
  EXPECT_TRUE(options.text.normalize_line_endings);
  EXPECT_EQ(options.report, std::nullopt);
  EXPECT_EQ(options.encodings, std::nullopt);
  EXPECT_EQ(options.language, std::nullopt);
  EXPECT_EQ(options.fail_on, std::nullopt);
  EXPECT_EQ(options.document_changes, comparison::document::formatting::DocumentChanges::All);
  // Compares the whole structure, so a leftover --cli that altered any field, or was counted as a
  // path, would fail here.
  EXPECT_EQ(compare_options_of({"--cli", "a.txt", "b.txt"}), options);
}

// Joined and separate counts must lead to the same options. In the last list --context gives only
// the count and -u supplies the unified format.
TEST(CompareRequest, UnifiedDiffForms) {
  for (const Arguments& arguments : {Arguments{"-U5", "a", "b"}, Arguments{"--unified=5", "a", "b"},
                                     Arguments{"-U", "5", "a", "b"}, Arguments{"--context", "5", "-u", "a", "b"}}) {
    const auto options = compare_options_of(arguments);
    EXPECT_EQ(options.context, 5u);
    EXPECT_EQ(options.format, CompareOutputFormat::Unified);
  }
  // An explicit format beats the unified switches in either order, because the switch is applied
  // only after all arguments are read.
  EXPECT_EQ(compare_options_of({"-u", "--format", "json", "a", "b"}).format, CompareOutputFormat::Json);
  EXPECT_EQ(compare_options_of({"--format", "json", "--unified", "a", "b"}).format, CompareOutputFormat::Json);
  // A context count alone does not choose a format.
  EXPECT_EQ(compare_options_of({"--context", "5", "a", "b"}).format, std::nullopt);
  // A count too large for 32 bits is capped at 4294967295, not refused or wrapped round.
  EXPECT_EQ(compare_options_of({"--context", "123456789012345678901234", "a", "b"}).context, 4'294'967'295u);
  // Zero is a valid count and must not be mistaken for an absent one, which would give 3.
  EXPECT_EQ(compare_options_of({"-U", "0", "a", "b"}).context, 0u);
}

// A bundle sets what its letters would set one by one, and asks for unified output only when it
// contains u.
TEST(CompareRequest, BundledShortSwitches) {
  const auto bw = compare_options_of({"-bw", "a", "b"});
  EXPECT_TRUE(bw.text.ignore_whitespace);
  EXPECT_TRUE(bw.text.ignore_all_whitespace);
  EXPECT_EQ(bw.format, std::nullopt);
  const auto ub = compare_options_of({"-ub", "a", "b"});
  EXPECT_TRUE(ub.text.ignore_whitespace);
  EXPECT_FALSE(ub.text.ignore_all_whitespace);
  EXPECT_EQ(ub.format, CompareOutputFormat::Unified);
  // A letter may be repeated without a refusal.
  EXPECT_EQ(compare_options_of({"-wuw", "a", "b"}).format, CompareOutputFormat::Unified);
  // One foreign letter makes the whole word unknown, while a capital U turns what follows into a
  // count. The messages name --context even when -U or --unified was written, since all these
  // forms share one reader.
  expect_refusals({
      {{"-bx", "a", "b"}, "Unknown option -bx"},
      {{"-Ub", "a", "b"}, "--context must be a non-negative integer (received \"b\")"},
      {{"-U-3", "a", "b"}, "--context must be a non-negative integer (received \"-3\")"},
      {{"--unified=", "a", "b"}, "--context must be a non-negative integer (received \"\")"},
      {{"a", "b", "-U"}, "Missing value after --context"},
  });
}

TEST(CompareRequest, GeneralOptions) {
  // "plainText" is an accepted spelling of the mode whose row is named "text", so the test looks
  // at the row's name and not at the word given.
  const auto options = compare_options_of({"--mode", "plainText", "--format", "terminal", "--color", "never",
                                           "--language", "RS", "--exit-code", "--fail-on", "breaking",
                                           "--document-changes", "formatting", "--warnings-as-differences",
                                           "--no-warnings-as-differences", "a", "b"});
  // Stops the test here on a null mode, which the next line would dereference.
  ASSERT_NE(options.mode, nullptr);
  EXPECT_EQ(options.mode->name, "text");
  EXPECT_EQ(options.format, CompareOutputFormat::Terminal);
  EXPECT_EQ(options.color, ColorChoice::Never);
  // The language keeps the user's capitals and is stored beside the text options, whose own
  // language stays absent.
  EXPECT_EQ(options.language, "RS");
  EXPECT_EQ(options.text.language, std::nullopt);
  EXPECT_TRUE(options.exit_code);
  EXPECT_EQ(options.fail_on, domain::FailOn::Breaking);
  EXPECT_EQ(options.document_changes, comparison::document::formatting::DocumentChanges::Formatting);
  // Both forms of the switch were given, and the later, negative one decides.
  EXPECT_FALSE(options.warnings_as_differences);
  // The last value of a single-valued option wins; "auto" leaves the language to detection.
  const auto last = compare_options_of({"--mode", "json", "--mode", "environmentFile", "--language", "python",
                                        "--language", "auto", "a", "b"});
  ASSERT_NE(last.mode, nullptr);
  EXPECT_EQ(last.mode->name, "env");
  // "auto" after "python" has to clear the stored language, not leave the earlier one standing.
  EXPECT_EQ(last.language, std::nullopt);
}

TEST(CompareRequest, EncodingSlots) {
  // --encoding fills both sides and --right-encoding then replaces one of them. "latin1" is a
  // label that resolves to the encoding named windows-1252, so the names checked are the resolved
  // ones.
  const auto both = compare_options_of({"--encoding", "latin1", "--right-encoding", "utf-8", "a", "b"});
  ASSERT_TRUE(both.encodings);
  EXPECT_EQ(both.encodings->first->name(), "windows-1252");
  EXPECT_EQ(both.encodings->second->name(), "UTF-8");
  const auto left = compare_options_of({"--left-encoding", "shift_jis", "a", "b"});
  ASSERT_TRUE(left.encodings);
  EXPECT_EQ(left.encodings->first->name(), "Shift_JIS");
  // Giving one side must not spread to the other: the right stays empty and is detected.
  EXPECT_EQ(left.encodings->second, std::nullopt);
  // The message names the option that was used, here --left-encoding, not --encoding in general.
  EXPECT_EQ(refusal_of({"--left-encoding", "nosuch", "a", "b"}),
            "Unknown --left-encoding \"nosuch\"; quorvel --cli --list-encodings lists the encodings and their names");
}

// A single label goes to the left source.
TEST(CompareRequest, Labels) {
  const auto one = compare_options_of({"-L", "mine", "a", "b"});
  EXPECT_EQ(one.left_label, "mine");
  EXPECT_EQ(one.right_label, std::nullopt);
  // An empty label still takes the left place; if it were dropped, "-theirs" would move to the
  // left. The joined form also shows that a label may begin with a dash.
  const auto two = compare_options_of({"--label", "", "--label=-theirs", "a", "b"});
  EXPECT_EQ(two.left_label, "");
  EXPECT_EQ(two.right_label, "-theirs");
}

// Gives the text switches in one list together with options that take values, so a value read as
// an option, or the reverse, would upset the results below.
TEST(CompareRequest, TextOptions) {
  const auto options = compare_options_of(
      {"--ignore-space-change", "--ignore-all-space", "--ignore-typography", "--ignore-punctuation",
       "--trim-whitespace", "--ignore-blank-lines", "--ignore-case", "--compare-line-endings", "--ignore-comments",
       "--ignore-line-order", "--ignore-text", "-\\d+", "--ignore-lines", "^#", "--ignore-columns", "1-6",
       "--ignore-preset", "uuid", "--align", " +12 : 40 ", "--align", "13:41", "--number-tolerance", " 0.5 ", "a",
       "b"});
  const auto& text = options.text;
  EXPECT_TRUE(text.ignore_whitespace && text.ignore_all_whitespace && text.ignore_typography);
  EXPECT_TRUE(text.ignore_punctuation && text.trim_whitespace && text.ignore_blank_lines && text.ignore_case);
  EXPECT_TRUE(text.ignore_comments && text.ignore_line_order);
  // --compare-line-endings works by turning off a switch that is on by default, hence the false
  // among the true ones.
  EXPECT_FALSE(text.normalize_line_endings);
  using domain::TextIgnoreRule;
  using Kind = domain::TextIgnoreRuleKind;
  // The size is asserted first because the lines below index into the rules. They keep the order
  // of the command line across the different kinds of rule.
  ASSERT_EQ(text.ignore_rules.size(), 4u);
  EXPECT_EQ(text.ignore_rules[0], (TextIgnoreRule{"-\\d+", Kind::Text, true, std::nullopt}));
  EXPECT_EQ(text.ignore_rules[1], (TextIgnoreRule{"^#", Kind::Lines, true, std::nullopt}));
  EXPECT_EQ(text.ignore_rules[2], (TextIgnoreRule{"1-6", Kind::Columns, true, std::nullopt}));
  EXPECT_EQ(text.ignore_rules[3].preset, "uuid");
  // Spaces around the numbers and a leading plus are accepted: " +12 : 40 " becomes the pair 12
  // and 40.
  EXPECT_EQ(text.sync_points, (std::vector<domain::SyncPoint>{{12, 40}, {13, 41}}));
  // The tolerance is kept as text with its spaces; turning it into a number is left to a later
  // step.
  EXPECT_EQ(text.number_tolerance, " 0.5 ");
}

// The limits are inclusive: 50 rules and 1000 characters pass, and one more of either is refused.
TEST(CompareRequest, IgnoreRuleLimits) {
  Arguments fifty;
  for (int i = 0; i < 50; ++i) fifty.insert(fifty.end(), {"--ignore-text", "x"});
  fifty.insert(fifty.end(), {"a", "b"});
  EXPECT_EQ(compare_options_of(fifty).text.ignore_rules.size(), 50u);
  Arguments fifty_one = fifty;
  // A preset counts towards the same limit as the patterns, so 1 and 50 make 51.
  fifty_one.insert(fifty_one.begin(), {"--ignore-preset", "uuid"});
  EXPECT_EQ(refusal_of(fifty_one), "A comparison takes at most 50 ignore rules; 51 were given");
  // A bad value is refused as it is read, before the count.
  fifty_one.insert(fifty_one.end() - 2, {"--ignore-lines", ""});
  EXPECT_EQ(refusal_of(fifty_one), "--ignore-lines needs a pattern; an empty one would ignore nothing");
  const std::string thousand(1000, 'x');
  EXPECT_EQ(compare_options_of({"--ignore-lines", thousand, "a", "b"}).text.ignore_rules.size(), 1u);
  // One character more than the limit, 1001 in all. The refusal quotes the pattern in full.
  const std::string too_long = std::string(1000, 'x') + "é";
  EXPECT_EQ(refusal_of({"--ignore-lines", too_long, "a", "b"}),
            "--ignore-lines \"" + too_long + "\" is longer than 1000 characters");
}

// An empty value and a missing one are different problems: the first gets the option's own
// message, the second "Missing value after".
TEST(CompareRequest, TextOptionRefusals) {
  expect_refusals({
      {{"--ignore-text", "", "a", "b"}, "--ignore-text needs a pattern; an empty one would ignore nothing"},
      {{"--ignore-columns", "", "a", "b"}, "--ignore-columns needs a pattern; an empty one would ignore nothing"},
      {{"--ignore-preset", "", "a", "b"},
       "Unknown ignore preset \"\"; the presets are iso-timestamp, log-timestamp, uuid, hex-address, long-number, "
       "duration"},
      {{"a", "b", "--ignore-text"}, "Missing value after --ignore-text"},
      {{"--align", "12:", "a", "b"},
       "--align \"12:\" is not a pair of lines; write the left line and the right line, numbered from 1, as 12:40"},
      {{"--sheet-key", "=id", "a", "b"},
       "--sheet-key must be SHEET=COLUMNS, such as Data=id or Data=id,region (received \"=id\")"},
      {{"--number-tolerance", "", "a", "b"}, "--number-tolerance needs a number of 0 or more, such as 0.01"},
  });
  for (const char* refused : {"12", "12:", "0:5", "-1:5", "1:2:3", "a:b", ":5", "+:5", "5:-", "18446744073709551616:1"}) {
    EXPECT_EQ(refusal_of({"--align", refused, "a", "b"}),
              "--align \"" + std::string(refused) +
                  "\" is not a pair of lines; write the left line and the right line, numbered from 1, as 12:40")
        << refused;
  }
}

TEST(CompareRequest, SheetKeys) {
  // The two entries for Data are merged: "region, id" is trimmed and its id is already there,
  // which leaves id and region in that order. " Other =a=b" splits at the first "=", so the sheet
  // keeps its spaces and the column is "a=b".
  const auto options =
      compare_options_of({"--sheet-key", "Data=id", "--sheet-key", "Data=region, id", "--sheet-key", " Other =a=b",
                          "--sheet-key", "Keys=k,k", "a", "b"});
  const std::map<std::string, std::vector<std::string>> expected = {
      {"Data", {"id", "region"}}, {" Other ", {"a=b"}}, {"Keys", {"k"}}};
  EXPECT_EQ(options.text.sheet_keys, expected);
  // "Data= , ," has text after the "=", but once blanks are dropped no column remains, so it is
  // refused like "Data=".
  for (const char* refused : {"Data=", "=id", "Data", "Data= , ,"}) {
    EXPECT_EQ(refusal_of({"--sheet-key", refused, "a", "b"}),
              "--sheet-key must be SHEET=COLUMNS, such as Data=id or Data=id,region (received \"" +
                  std::string(refused) + "\")");
  }
}

TEST(CompareRequest, DataRules) {
  // Repeated ignore paths are both kept. An array key splits at the last "=", unlike a sheet key,
  // so "$.a=b=c" gives the path "$.a=b" and the member c. For the path given twice the later
  // member, name, replaces id.
  const auto options =
      compare_options_of({"--ignore-path", "$", "--ignore-path", "$", "--unordered-array", "$.a",
                          "--ignore-case-path", "$.b", "--array-key", "$.a=b=c", "--array-key", "$.u=id",
                          "--array-key", "$.u=name", "a", "b"});
  EXPECT_EQ(options.data_rules.ignore_paths, (std::vector<std::string>{"$", "$"}));
  EXPECT_EQ(options.data_rules.unordered_arrays, (std::vector<std::string>{"$.a"}));
  EXPECT_EQ(options.data_rules.ignore_case_paths, (std::vector<std::string>{"$.b"}));
  EXPECT_EQ(options.data_rules.array_keys, (std::map<std::string, std::string>{{"$.a=b", "c"}, {"$.u", "name"}}));
  // Equality of the rules depends on the order of the paths, so the same two paths the other way
  // round count as different.
  DataRules reordered;
  reordered.ignore_paths = {"$.y", "$.x"};
  DataRules ordered;
  ordered.ignore_paths = {"$.x", "$.y"};
  EXPECT_NE(reordered, ordered);
  // A path must start with "$", and an array key needs text on both sides of its "=".
  expect_refusals({
      {{"--ignore-path", "items", "a", "b"}, "--ignore-path \"items\" must be a path that starts with $, such as $.items"},
      {{"--unordered-array", "", "a", "b"}, "--unordered-array \"\" must be a path that starts with $, such as $.items"},
      {{"--array-key", "$.users=", "a", "b"},
       "--array-key \"$.users=\" must be an array's path and the member that keys its objects, such as $.users=id"},
      {{"--array-key", "=id", "a", "b"},
       "--array-key \"=id\" must be an array's path and the member that keys its objects, such as $.users=id"},
      {{"--array-key", "$.users", "a", "b"},
       "--array-key \"$.users\" must be an array's path and the member that keys its objects, such as $.users=id"},
  });
}

TEST(CompareRequest, ImageOptions) {
  // Frames are counted from 1 by the user and from 0 in the settings, so " 3 " is stored as 2.
  // Offsets and the corner of a region may be negative.
  const auto options = compare_options_of({"--frame", " 3 ", "--image-offset", "-5,3", "--threshold", "0",
                                           "--ignore-region", "-1,-2,3,4", "--count-metadata", "a", "b"});
  EXPECT_EQ(options.image.frame, 2u);
  EXPECT_EQ(options.image.offset_x, -5);
  EXPECT_EQ(options.image.offset_y, 3);
  EXPECT_EQ(options.image.threshold, 0);
  EXPECT_EQ(options.image.ignore_regions, (std::vector<domain::ImageIgnoreRegion>{{-1, -2, 3, 4}}));
  EXPECT_TRUE(options.image.count_metadata);
  // Writing out the default threshold gives the same settings as leaving it out.
  EXPECT_EQ(compare_options_of({"--threshold", "16", "a", "b"}).image, comparison::request::ImageSettings{});
  Arguments hundred;
  // One hundred regions are accepted; the cases below add one more.
  for (int i = 0; i < 100; ++i) hundred.insert(hundred.end(), {"--ignore-region", "0,0,1,1"});
  hundred.insert(hundred.end(), {"a", "b"});
  EXPECT_EQ(compare_options_of(hundred).image.ignore_regions.size(), 100u);
  Arguments more = hundred;
  // As the 101st region this breaks two rules, and its zero width is reported before the count.
  // Replacing it with a valid region brings out the message about the count.
  more.insert(more.end(), {"--ignore-region", "0,0,0,1"});
  EXPECT_EQ(refusal_of(more), "--ignore-region \"0,0,0,1\" must be at least 1 pixel wide and high");
  more.back() = "0,0,1,1";
  EXPECT_EQ(refusal_of(more), "--ignore-region may be given at most 100 times");
  // Uses the values just past the allowed ranges: frame 0, offset 16385 and threshold 256. A
  // negative width is refused as badly written, not as too small.
  expect_refusals({
      {{"--frame", "0", "a", "b"}, "--frame must be a frame number from 1 to 10000 (received \"0\")"},
      {{"--image-offset", "16385,0", "a", "b"},
       "--image-offset: The image offset is limited to 16384 pixels in each direction"},
      {{"--image-offset", "1,2,3", "a", "b"},
       "--image-offset must be DX,DY in whole pixels, such as 3,-2 (received \"1,2,3\")"},
      {{"--ignore-region", "1,2,-3,4", "a", "b"},
       "--ignore-region must be X,Y,WIDTH,HEIGHT in whole pixels of the left image, such as 10,20,200,40 (received "
       "\"1,2,-3,4\")"},
      {{"a", "b", "--threshold"}, "Missing value after --threshold"},
      {{"--threshold", "256", "a", "b"}, "--threshold must be a whole number from 0 to 255 (received \"256\")"},
  });
}

TEST(CompareRequest, ReportSettings) {
  const auto markdown = compare_options_of({"--report", "out.md", "a", "b"});
  ASSERT_TRUE(markdown.report);
  // Without --report-format the format follows the file name: .md gives markdown, while .txt in
  // the next check gives html.
  EXPECT_EQ(*markdown.report, (export_::ReportSettings{"out.md", "markdown", "sideBySide", false, false, false}));
  EXPECT_EQ(compare_options_of({"--report", "out.txt", "a", "b"}).report->format, "html");
  // The report's settings may come before --report. The explicit json beats the .html ending,
  // "interleaved" is stored as "unified", and the leading space of the path is kept.
  const auto chosen = compare_options_of({"--report-paths", "--report-format", "json", "--report-layout",
                                          "interleaved", "--report-theme", "dark", "--report-colors", "blue-yellow",
                                          "--report", " out.html", "a", "b"});
  EXPECT_EQ(*chosen.report, (export_::ReportSettings{" out.html", "json", "unified", true, true, true}));
  // The settings alone do not ask for a report and are refused without --report. Its words are
  // case-sensitive, so "Unified" and "Markdown" fail, and a word that begins with a dash is not
  // taken as the file.
  expect_refusals({
      {{"--report-paths", "a", "b"}, "--report-paths is used with --report FILE"},
      {{"--report-theme", "dark", "--report-paths", "a", "b"}, "--report-theme is used with --report FILE"},
      {{"--report-layout", "Unified", "a", "b"}, "--report-layout must be side-by-side or unified (received \"Unified\")"},
      {{"--report", " \t", "a", "b"}, "--report needs the path of a file to write the report to"},
      {{"--report", "-x", "a", "b"}, "Missing value after --report"},
      {{"--report", "r", "--report-format", "Markdown", "a", "b"},
       "--report-format must be html, html-table, markdown, json, csv, patch, json-patch, merge-patch, or docx "
       "(received \"Markdown\")"},
      {{"--report-theme", "blue", "a", "b"}, "--report-theme must be light or dark (received \"blue\")"},
      {{"--report-colors", "red", "a", "b"}, "--report-colors must be red-green or blue-yellow (received \"red\")"},
  });
}

TEST(CompareRequest, FolderSettingsAndTheirChecks) {
  // Equal size limits are valid, since a file of exactly 10 bytes fits both. "LEFT" and
  // "Permissions" are stored in lower case, "+5" is read as 5, and the later archive switch wins.
  const auto options = compare_options_of({"--exclude", "*.o", "--exclude", "build", "--min-size", "10",
                                           "--max-size", "10", "--newer-on", "LEFT", "--changed-by", "Permissions",
                                           "--compare-permissions", "--containing", " word ", "--date-tolerance",
                                           "+5", "--no-compare-archive-contents", "--compare-archive-contents", "a",
                                           "b"});
  const auto& folder = options.folder;
  EXPECT_EQ(folder.excludes, (std::vector<std::string>{"*.o", "build"}));
  EXPECT_EQ(folder.min_size, 10u);
  EXPECT_EQ(folder.newer_on, "left");
  EXPECT_EQ(folder.changed_by, "permissions");
  EXPECT_EQ(folder.containing, " word ");
  EXPECT_EQ(folder.date_tolerance, 5u);
  EXPECT_TRUE(folder.compare_archive_contents);
  // The zone is applied, so 09:30 at +02:00 is 07:30 UTC. The result is in milliseconds since the
  // start of 1970.
  EXPECT_EQ(compare_options_of({"--modified-after", "2026-10-01T09:30:00+02:00", "a", "b"}).folder.modified_after,
            1'790'839'800'000);
  // Equal dates leave no room and are refused, unlike equal sizes. A --changed-by word that is
  // known appears in lower case in the message, while an unknown one is quoted as written.
  expect_refusals({
      {{"--min-size", "11", "--max-size", "10", "a", "b"},
       "--min-size is larger than --max-size, so no file could be listed"},
      {{"--modified-after", "2026-10-01T00:00:00Z", "--modified-before", "2026-10-01T00:00:00Z", "a", "b"},
       "--modified-after is not before --modified-before, so no entry could be listed"},
      {{"--changed-by", "Permissions", "a", "b"},
       "--changed-by permissions lists what --compare-permissions finds; add it"},
      {{"--changed-by", "moved", "--no-moves", "a", "b"},
       "--changed-by moved lists the moves --no-moves leaves undetected; leave --no-moves out"},
      {{"--newer-on", "up", "a", "b"}, "--newer-on takes left or right, not up"},
      {{"--changed-by", "Size", "a", "b"}, "--changed-by takes moved, permissions or content, not Size"},
      {{"--date-tolerance", "1.5", "a", "b"}, "--date-tolerance takes a whole number of seconds, not 1.5"},
      {{"--date-tolerance", "-1", "a", "b"}, "--date-tolerance cannot be negative (received \"-1\")"},
      {{"--containing", " ", "a", "b"}, "--containing takes the text a file must hold"},
      {{"a", "b", "--exclude"}, "Missing value after --exclude"},
      {{"--min-size", "-1", "a", "b"}, "--min-size cannot be negative (received \"-1\")"},
  });
}

TEST(CompareRequest, FirstProblemWins) {
  // Except for the --output row, these lists hold at least two problems, and the expected text
  // shows which one is reached first.
  expect_refusals({
      // The loop stops at the first bad argument, before the paths are counted.
      {{"--bogus", "a"}, "Unknown option --bogus"},
      {{"a", "--frame", "0", "--bogus"}, "--frame must be a frame number from 1 to 10000 (received \"0\")"},
      // After the loop: the rule count, the paths, the folder checks, the report.
      {{"--min-size", "2", "--max-size", "1", "--report-paths", "a"},
       "Exactly two source paths are required; 1 was given"},
      {{"--min-size", "2", "--max-size", "1", "--report-paths", "a", "b"},
       "--min-size is larger than --max-size, so no file could be listed"},
      {{"--report-paths", "--changed-by", "moved", "--no-moves", "a", "b"},
       "--changed-by moved lists the moves --no-moves leaves undetected; leave --no-moves out"},
      {{"--output", "a", "b"}, "--output is used with --batch or --merge; a comparison prints its result, and --report "
                               "FILE writes a report"},
  });
  // This list has no paths either, so the answer shows that the rule count is checked before the
  // paths.
  Arguments many_rules;
  for (int i = 0; i < 51; ++i) many_rules.insert(many_rules.end(), {"--ignore-text", "x"});
  EXPECT_EQ(refusal_of(many_rules), "A comparison takes at most 50 ignore rules; 51 were given");
}

TEST(CompareRequest, GroupsComeBeforeTheGeneralOptions) {
  // A text option takes its value whatever it holds, even an option word.
  const auto options = compare_options_of({"--ignore-text", "--exit-code", "--label", "--cli", "a", "b"});
  EXPECT_EQ(options.text.ignore_rules.at(0).pattern, "--exit-code");
  EXPECT_FALSE(options.exit_code);
  EXPECT_EQ(options.left_label, "--cli");
}

}  // namespace
}  // namespace quorvel::cli::arguments
