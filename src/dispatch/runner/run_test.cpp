/*
 * Tests the runner from its dispatch down to the notes and messages it produces. Cases that need a
 * run fill a Fixture, borrow it through request() and mostly pass that to execute_with_image, so
 * the engine and the completed total are tested together. The others call a single helper with
 * literal input. The property list and folder cases also write real files into a scratch folder.
 */
#include "dispatch/runner/run.hpp"

#include <gtest/gtest.h>

#include "dispatch/runner/csv_keys.hpp"
#include "dispatch/runner/data_execution.hpp"
#include "dispatch/runner/folder_execution.hpp"
#include "dispatch/runner/naming.hpp"
#include "dispatch/runner/text_execution.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::runner {
namespace {

using domain::ComparisonSummary;
using domain::SourcePayload;

// The remaining fields keep their defaults; tests that need a language or a requested encoding set
// it on the source afterwards.
SourcePayload text_source(std::string text, std::string encoding = "UTF-8") {
  SourcePayload source;
  source.text = std::move(text);
  source.encoding = std::move(encoding);
  return source;
}

// Owns what a RunRequest borrows. The request refers to the paths, sides and settings, so the
// fixture must outlive it, and a member changed after request() is seen by requests already made.
// Both sides start without text.
struct Fixture {
  std::filesystem::path left_path = "left.txt";
  std::filesystem::path right_path = "right.txt";
  SourcePayload left;
  SourcePayload right;
  RunSettings settings;
  request::FolderSettings folder;
  request::ImageSettings image;

  RunRequest request(std::string_view mode, EngineEntry engine = nullptr, bool needs_text = true,
                     bool warnings_as_differences = false) const {
    // The data_sides member is left at its default, so tests of the data modes set it on the
    // request they get back.
    return RunRequest{mode,  engine,   needs_text, left_path, right_path, left,
                      right, warnings_as_differences, settings, folder, image};
  }
};

// The differences are 1 + 2 + 3 + 4 and 5 moved, 15 in all; the 9 formatting changes are left out.
// The one unverified warning makes 16, and with warnings as differences all 3 warnings count
// instead, giving 18.
TEST(RunnerTotal, CountsDifferencesUnverifiedWarningsAndOptionallyTheRest) {
  ComparisonSummary summary{.added = 1, .removed = 2, .changed = 3, .type_changes = 4, .warnings = 3,
                            .unverified_warnings = 1, .total = 0, .formatting = 9, .moved = 5};
  fix_total(summary, false);
  EXPECT_EQ(summary.total, 16u);
  fix_total(summary, true);
  EXPECT_EQ(summary.total, 18u);
  // Seven unverified warnings cannot stand beside 3 warnings, so they are cut to 3, and the total
  // becomes 15 + 3 = 18 even with the flag off.
  summary.unverified_warnings = 7;
  fix_total(summary, false);
  EXPECT_EQ(summary.unverified_warnings, 3u);
  EXPECT_EQ(summary.total, 18u);
}

// A null engine is refused before the sides are looked at, so an empty fixture is enough.
TEST(RunnerDispatch, AModeWithoutAnEngineFailsAsUnsupported) {
  Fixture f;
  const auto run = execute_with_image(f.request("sqlite", nullptr, false));
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().describe(), "Unsupported comparison mode sqlite");
}

// Only the right side has text. One missing side is enough for the refusal, which comes before
// run_text is called.
TEST(RunnerDispatch, AnEngineThatReadsTextIsRefusedASideWithoutTextLeftFirst) {
  Fixture f;
  f.right.text = "b";
  const auto run = execute_with_image(f.request("text", run_text));
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().describe(), "The selected file does not contain supported text");
}

// Changing b to c gives one record, and fix_total sets the total to 1 once the engine has
// returned.
TEST(RunnerDispatch, TheTotalIsCompleted) {
  Fixture f;
  f.left = text_source("a\nb\n");
  f.right = text_source("a\nc\n");
  const auto run = execute_with_image(f.request("text", run_text));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->summary.total, 1u);
  ASSERT_TRUE(std::holds_alternative<LineResult>(run->differences));
  EXPECT_EQ(std::get<LineResult>(run->differences).differences.size(), 1u);
}

// The left side is an empty JSON object and the right a YAML mapping with one key, so exactly one
// place is added although the formats differ.
TEST(DataExecution, SidesOfTwoFormatsCompareByData) {
  Fixture f;
  f.left = text_source("{}");
  f.right = text_source("a: 1");
  RunRequest request = f.request("json", run_data);
  request.data_sides = std::pair{DataSide{data::DataFormat::Json, "json"}, DataSide{data::DataFormat::Yaml, "yaml"}};
  const auto run = execute_with_image(request);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->summary.added, 1u);
  request.data_sides = std::pair{DataSide{data::DataFormat::Json, "json"}, DataSide{data::DataFormat::Json, "json"}};
  // The request refers to f.right, so it sees the new text without being rebuilt; data_sides is
  // held by value and had to be set on the request itself.
  f.right = text_source("{\"a\": 1}");
  const auto compared = execute_with_image(request);
  ASSERT_TRUE(compared);
  ASSERT_TRUE(std::holds_alternative<StructuredResult>(compared->differences));
  EXPECT_EQ(compared->summary.total, 1u);
}

// With data_sides set, execute_with_image skips its own text check, so this refusal has to come
// from run_data, with the same wording.
TEST(DataExecution, ASideWithoutTextIsUnsupportedTextUnlessReadAsAPropertyList) {
  Fixture f;
  f.right = text_source("{}");
  RunRequest request = f.request("json", run_data);
  request.data_sides = std::pair{DataSide{data::DataFormat::Json, "json"}, DataSide{data::DataFormat::Json, "json"}};
  auto run = execute_with_image(request);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().describe(), "The selected file does not contain supported text");
  // A property list without text is read from its path: here a binary {"a": 1} against the
  // same list written as text.
  file_io::ScratchFolder scratch;
  // The length is passed because the data holds zero bytes: a string built from the literal alone
  // would end at the first one. It must be kept in step with the bytes.
  scratch.write("b.plist", std::string("bplist00\xd1\x01\x02Qa\x10\x01\x08\x0b\x0d\x00\x00\x00\x00\x00\x00\x01\x01"
                                       "\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                                       "\x00\x00\x00\x00\x00\x00\x0f",
                                       50));
  f.right = text_source("{ a = 1; }");
  // The left side still has no text, which is what sends the reader to this path.
  f.left_path = scratch / "b.plist";
  RunRequest plist = f.request("plist", run_data);
  plist.data_sides = std::pair{DataSide{data::DataFormat::Plist, "plist"}, DataSide{data::DataFormat::Plist, "plist"}};
  run = execute_with_image(plist);
  ASSERT_TRUE(run) << run.error().describe();
  EXPECT_EQ(run->summary.total, 1u);  // the binary list's 1 is a number, the text's a string
  // With neither text nor a file at the path, the failure is one of reading the source, not of its
  // encoding.
  f.left_path = scratch / "missing.plist";
  RunRequest missing = f.request("plist", run_data);
  missing.data_sides = plist.data_sides;
  run = execute_with_image(missing);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind(), errors::AppError::Kind::SourceIo);
}

// The right path reaches the same folder through a dot and a trailing separator, so comparing the
// two spellings would not be enough; run_folder resolves both. The run asks for warnings to count
// as differences, and the summary must still be all zeros.
TEST(RunnerDispatch, AFolderComparedWithItselfHasNothingToShow) {
  file_io::ScratchFolder scratch;
  scratch.write("a/x.txt", "x");
  Fixture f;
  f.left_path = scratch / "a";
  f.right_path = scratch.path() / "." / "a" / "";
  const auto run = execute_with_image(f.request("folder", run_folder, false, true));
  ASSERT_TRUE(run);
  EXPECT_EQ(differences_value(run->differences), value::Value::array());
  EXPECT_EQ(run->summary, ComparisonSummary{});
  EXPECT_TRUE(run->notes.empty());
  EXPECT_TRUE(run->warnings.empty());
}

// Guards the agreement between differences_value and listed_count: the count must equal the length
// of the array written for the same differences.
TEST(ByteDifferences, TheByteRecordLeadsItsRangesElseThePixelRecordLeadsTheOwnDifferences) {
  domain::StructuredDifference own;
  own.path = "$";
  own.difference_type = domain::DifferenceType::Warning;
  own.description = "Animated image";
  const domain::ByteRange range{domain::ByteRangeKind::Deleted, 3, 1, 3, 0, "0A", ""};
  // Bytes compared: the own differences are not listed.
  const Differences bytes = ByteResult{domain::ByteComparisonRecord{}, {range, range}, std::nullopt, {own}};
  const value::Value written = differences_value(bytes);
  // One byte record and two ranges make 3; the own difference would make it 4 if it were listed.
  ASSERT_EQ(written.as_array().size(), 3u);
  EXPECT_EQ(*written.as_array()[0].get("kind"), value::Value("byteComparison"));
  EXPECT_EQ(written.as_array()[2], domain::to_value(range));
  EXPECT_EQ(listed_count(bytes), 3u);

  // Without a byte record, the pixel record comes first and the single own difference follows, so
  // the count is 2.
  const Differences pixels = ByteResult{std::nullopt, {}, value::Value("pixels"), {own}};
  EXPECT_EQ(differences_value(pixels), value::Value(value::Array{value::Value("pixels"), domain::to_value(own)}));
  EXPECT_EQ(listed_count(pixels), 2u);
  EXPECT_EQ(listed_count(Differences{ByteResult{}}), 0u);
}

// A CR directly followed by LF is one ending, otherwise the first text would be mixed. The mixed
// cases pair each kind of ending with each other kind.
TEST(TextNotes, EndingsAreNamedByWhatTheTextHolds) {
  EXPECT_EQ(endings("a\r\nb\r\n"), "CRLF");
  EXPECT_EQ(endings("a\nb\n"), "LF");
  EXPECT_EQ(endings("a\rb"), "CR");
  EXPECT_EQ(endings("ab"), "none");
  EXPECT_EQ(endings(""), "none");
  EXPECT_EQ(endings("a\r\nb\n"), "mixed");
  EXPECT_EQ(endings("a\nb\r"), "mixed");
  EXPECT_EQ(endings("a\r\nb\r"), "mixed");
}

// The note needs two things at once: texts that are equal once their endings are set aside, and
// endings that differ. The last two cases each lack one of them: the first has equal endings, the
// second also changes b to c.
TEST(TextNotes, OnlyLineEndingsDiffering) {
  EXPECT_EQ(line_endings_note("a\r\nb\r\n", "a\nb\n"),
            "Only the line endings differ (CRLF on the left, LF on the right), which this comparison does not count");
  EXPECT_EQ(line_endings_note("a\rb", "a\r\nb"),
            "Only the line endings differ (CR on the left, CRLF on the right), which this comparison does not count");
  EXPECT_FALSE(line_endings_note("a\nb\n", "a\nb\n"));
  EXPECT_FALSE(line_endings_note("a\r\nb\r\n", "a\nc\n"));
}

// The base name drops what follows the encoding proper: "UTF-16LE without BOM" is shown as
// UTF-16LE and equals a plain UTF-16LE. A name that is unknown or empty gives no note.
TEST(TextNotes, EncodingsAreComparedByBaseNameUnlessTheUserChoseOne) {
  const auto utf8 = text_source("x");
  auto utf16 = text_source("x", "UTF-16LE without BOM");
  EXPECT_EQ(encodings_note(utf8, utf16), "The files are in different encodings, UTF-8 and UTF-16LE; their text is compared");
  EXPECT_FALSE(encodings_note(text_source("x", "UTF-16LE"), utf16));
  EXPECT_FALSE(encodings_note(utf8, text_source("x", "no such encoding")));
  EXPECT_FALSE(encodings_note(utf8, text_source("x", "")));
  // The same pair gave a note above; a requested encoding on one side is enough to silence it.
  utf16.encoding_requested = true;
  EXPECT_FALSE(encodings_note(utf8, utf16));
}

// The order is fixed: the engine's notes, then the encodings, then the line endings. The summary
// holds one warning and no difference, which does not suppress the note on line endings.
TEST(TextExecution, EngineNotesComeFirstThenTheRunnersOwn) {
  Fixture f;
  f.left = text_source("a\r\n", "UTF-8");
  f.right = text_source("a\n", "windows-1252");
  const auto execution = text_execution({}, {"engine note"}, {"counted"}, ComparisonSummary{.warnings = 1}, f.request("text"));
  EXPECT_EQ(execution.warnings, std::vector<std::string>{"counted"});
  EXPECT_EQ(execution.notes,
            (std::vector<std::string>{
                "engine note", "The files are in different encodings, UTF-8 and windows-1252; their text is compared",
                "Only the line endings differ (CRLF on the left, LF on the right), which this comparison does not count"}));
  EXPECT_EQ(differences_value(execution.differences), value::Value::array());
}

// The two sides differ in their endings alone, so each call is silent for its own reason: the
// first summary counts a change, and the second run has normalize_line_endings off, so endings are
// part of the comparison.
TEST(TextExecution, NoLineEndingsNoteWhenSomethingCountsOrEndingsAreCompared) {
  Fixture f;
  f.left = text_source("a\r\n");
  f.right = text_source("a\n");
  EXPECT_TRUE(text_execution({}, {}, {}, ComparisonSummary{.changed = 1, .total = 1}, f.request("text")).notes.empty());
  f.settings.text_options.normalize_line_endings = false;
  EXPECT_TRUE(text_execution({}, {}, {}, ComparisonSummary{}, f.request("text")).notes.empty());
}

// Each step adds a language that outranks the ones before it: the right side's is used only while
// the left has none, and the override wins over both.
TEST(TextExecution, TheLanguageOverrideComesBeforeTheDetectedOnes) {
  Fixture f;
  f.right.language = "python";
  EXPECT_EQ(text_language(f.request("text")), "python");
  f.left.language = "rust";
  EXPECT_EQ(text_language(f.request("text")), "rust");
  f.settings.language_override = "go";
  EXPECT_EQ(text_language(f.request("text")), "go");
}

// Where the error gives a side, that side's path is put in front as it stands, and neither file
// has to exist.
TEST(DescribeNamingSource, MalformedSidesAreNamedByTheirPath) {
  const std::filesystem::path left = "in/left.json";
  const std::filesystem::path right = "in/right.json";
  using errors::AppError;
  const auto left_error = AppError::on_side(AppError::with_text(AppError::Kind::InvalidJson, "Left JSON: bad at line 1"), "left");
  EXPECT_EQ(describe_naming_source(left_error, left, right), "in/left.json: The JSON input is malformed: Left JSON: bad at line 1");
  const auto right_error = AppError::on_side(AppError::with_text(AppError::Kind::InvalidYaml, "Right YAML: bad"), "right");
  EXPECT_EQ(describe_naming_source(right_error, left, right), "in/right.json: The YAML input is malformed: Right YAML: bad");
  // Every malformed kind names the side its detail begins with, whichever reader made it.
  const auto toml = AppError::with_text(AppError::Kind::InvalidToml, "Left TOML: bad");
  EXPECT_EQ(describe_naming_source(toml, left, right), "in/left.json: The TOML input is malformed: Left TOML: bad");
  const auto csv = AppError::with_text(AppError::Kind::InvalidCsv, "Right CSV: bad");
  EXPECT_EQ(describe_naming_source(csv, left, right), "in/right.json: The CSV input is malformed: Right CSV: bad");
  // A detail that names neither side, or a word that only starts like one, gives no prefix.
  const auto unsided = AppError::with_text(AppError::Kind::InvalidXml, "Both XML files: bad");
  EXPECT_EQ(describe_naming_source(unsided, left, right), "The XML input is malformed: Both XML files: bad");
  const auto leftover = AppError::with_text(AppError::Kind::InvalidIni, "Leftover text");
  EXPECT_EQ(describe_naming_source(leftover, left, right), leftover.describe());
  const auto database = AppError::on_side(AppError::with_text(AppError::Kind::InvalidDatabase, "Right database: locked"), "right");
  EXPECT_EQ(describe_naming_source(database, left, right),
            "in/right.json: The SQLite database could not be read: Right database: locked");
  // For this kind, a detail that begins with "Left" is not enough: the message stays without a
  // path.
  const auto sql = errors::AppError::with_text(errors::AppError::Kind::InvalidSql, "Left schema");
  EXPECT_EQ(describe_naming_source(sql, left, right), sql.describe());
}

TEST(DescribeNamingSource, ArchiveFailuresNameTheirSide) {
  const std::filesystem::path left = "a.zip";
  const std::filesystem::path right = "b.zip";
  EXPECT_EQ(describe_naming_source(errors::AppError::archive_password_required("right"), left, right),
            "b.zip: the archive is password-protected; open it in the app, which asks for its password");
  // No side is recorded here, so the left path is the fallback.
  EXPECT_EQ(describe_naming_source(errors::AppError::archive_password_required(), left, right),
            "a.zip: the archive is password-protected; open it in the app, which asks for its password");
  EXPECT_EQ(describe_naming_source(errors::AppError::on_side(errors::AppError::native("The right archive is broken"), "right"),
                                   left, right),
            "b.zip: The right archive is broken");
  // The recorded side also changes the wording, from "Archive could not be read safely" to "The
  // right archive could not be read safely".
  EXPECT_EQ(describe_naming_source(errors::AppError::with_archive_side(errors::AppError::archive_unsafe("too deep"), "right"),
                                   left, right),
            "b.zip: The right archive could not be read safely: too deep");
  // The left archive cannot be listed (it does not exist), so the unsafe one is the left.
  EXPECT_EQ(describe_naming_source(errors::AppError::archive_unsafe("too deep"), left, right),
            "a.zip: Archive could not be read safely: too deep");
  // A native failure can carry a path, as the broken archive above does, but this one has neither
  // a side nor an unsafe archive to go by.
  EXPECT_EQ(describe_naming_source(errors::AppError::native("Something else"), left, right), "Something else");
}

// A lone entry serves a file of any name. Once there are two, the file stem decides, ignoring case
// (DATA finds Data), and then an entry called Sheet; sales.csv has no keys until that entry
// exists.
TEST(CsvKeyColumns, OneEntryElseTheFileStemElseSheet) {
  domain::TextCompareOptions options;
  EXPECT_TRUE(csv_key_columns(options, "data.csv").empty());
  options.sheet_keys["Other"] = {"id"};
  EXPECT_EQ(csv_key_columns(options, "data.csv"), std::vector<std::string>{"id"});
  options.sheet_keys["Data"] = {"key"};
  EXPECT_EQ(csv_key_columns(options, "dir/DATA.csv"), std::vector<std::string>{"key"});
  EXPECT_TRUE(csv_key_columns(options, "sales.csv").empty());
  options.sheet_keys["Sheet"] = {"row"};
  EXPECT_EQ(csv_key_columns(options, "sales.csv"), std::vector<std::string>{"row"});
  // A leading dot does not start an extension, so the stem is ".data", which does not match Data
  // and falls to Sheet.
  EXPECT_EQ(csv_key_columns(options, ".data"), std::vector<std::string>{"row"});
}

}  // namespace
}  // namespace quorvel::comparison::runner
