/*
 * Tests for running a comparison from the command line, from the checks made before any work to
 * the printed output and exit status. Helpers build options from two paths and reduce an execution
 * to its refusal, so a test can compare one exact sentence. Tests that need real files write them
 * into a scratch folder and build the expected messages from its paths. The note tests skip the
 * command and hand made-up sources and an empty run to the note function. The last group goes
 * through the outcome layer, which turns an execution or its error into standard output, standard
 * error and an exit status.
 */
#include "face/cli/comparison_command.hpp"

#include <gtest/gtest.h>

#include "face/cli/comparison_notes.hpp"
#include "face/cli/compare_outcome.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "dispatch/registry/modes.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::cli {
namespace {

using outcome::CommandOutcome;

using comparison::registry::find_mode;
using arguments::CompareOptions;

CompareOptions comparing(const std::filesystem::path& left, const std::filesystem::path& right) {
  CompareOptions options;
  options.left = left.native();
  options.right = right.native();
  return options;
}

// Gives no value when the comparison succeeds, so an expectation of a certain sentence then fails
// as an ordinary mismatch and the error of a successful result is never read.
std::optional<std::string> refusal(const CompareOptions& options) {
  auto execution = execute_comparison(options);
  if (execution) return std::nullopt;
  return execution.error().message;
}

// The full path has to be replaced before the bare file name: with the name first,
// "/tmp/copies/123-0" would become "/tmp/copies//dev/fd/63" and the path would no longer match.
TEST(NamedAsGiven, ACopysPathAndNameBecomeThePathAsGiven) {
  const SidePaths left{"/tmp/copies/123-0", "/dev/fd/63"};
  const SidePaths right{"b.txt", "./b.txt"};
  // The right side's two paths differ only by a leading "./", and its mention stays "b.txt", so a
  // different spelling of the same path does not count as a private copy.
  EXPECT_EQ(named_as_given("/tmp/copies/123-0: bad; 123-0 again; b.txt kept", left, right),
            "/dev/fd/63: bad; /dev/fd/63 again; b.txt kept");
  const SidePaths same{"a.txt", "a.txt"};
  EXPECT_EQ(named_as_given("a.txt stays", same, same), "a.txt stays");
}

// A path of nothing but spaces or a tab counts as empty. When both sides are empty the left one is
// reported.
TEST(ExecuteComparison, EmptyPathsLeftFirst) {
  EXPECT_EQ(refusal(comparing("  ", "")), "The left path is empty; pass the file or folder to compare");
  // The left path "a" names no file made here, yet the message is about the right side: both paths
  // are checked for emptiness before a failed read is reported.
  EXPECT_EQ(refusal(comparing("a", "\t")), "The right path is empty; pass the file or folder to compare");
}

// Both sides are read at the same time, so the order of the errors must not depend on which read
// ends first. With two absent paths the left one is named.
TEST(ExecuteComparison, UnreadableSidesNameThePathAsGivenLeftFirst) {
  file_io::ScratchFolder scratch;
  const auto file = scratch.write("a.txt", "a\n");
  // The link's target is never created. A dangling link gets its own sentence, different from the
  // one for a path that does not exist.
  std::filesystem::create_symlink(scratch / "nowhere", scratch / "dangling");
  EXPECT_EQ(refusal(comparing(scratch / "missing", scratch / "gone")), (scratch / "missing").native() + ": the file was not found");
  EXPECT_EQ(refusal(comparing(file, scratch / "dangling")),
            (scratch / "dangling").native() + ": it is a link that leads nowhere or back to itself");
}

// The message names the folder first and the file second, whatever side each is on; here the
// folder is the right side.
TEST(ExecuteComparison, AFolderIsNotComparedWithAFile) {
  file_io::ScratchFolder scratch;
  const auto file = scratch.write("a.txt", "a\n");
  scratch.write("dir/x", "x");
  EXPECT_EQ(refusal(comparing(file, scratch / "dir")),
            "Cannot compare a folder with a file: " + (scratch / "dir").native() + " is a folder and " + file.native() +
                " is a file");
}

// A mode asked for by name is checked against what was read, and the refusal says what the mode
// needs. Three misfits are covered: text files for a database mode, folders for a file mode, and a
// binary file for a text mode.
TEST(ExecuteComparison, RequestedModesMustFitTheSources) {
  file_io::ScratchFolder scratch;
  const auto a = scratch.write("a.txt", "a\n");
  const auto b = scratch.write("b.txt", "b\n");
  // The length is passed because the first byte is NUL: built from the bare literal, the string
  // would end there and the file would be empty.
  const auto binary = scratch.write("c.bin", std::string("\x00\x01\x02\x03", 4));
  scratch.write("d/x", "x");
  auto options = comparing(a, b);
  options.mode = find_mode("sqlite");
  EXPECT_EQ(refusal(options), "--mode sqlite cannot compare " + a.native() + " and " + b.native() + ": it needs two SQLite databases");
  options = comparing(scratch / "d", scratch / "d");
  options.mode = find_mode("json");
  EXPECT_EQ(refusal(options), "--mode json cannot compare " + (scratch / "d").native() + " and " + (scratch / "d").native() +
                                  ": it needs two files; folders are compared with --mode folder");
  // Only the right file is binary, so the message names that one and not the pair.
  options = comparing(a, binary);
  options.mode = find_mode("json");
  EXPECT_EQ(refusal(options), "--mode json compares text, and " + binary.native() + " is not a text file; use --mode binary or auto");
}

// No mode is set, so the folders resolve to folder mode first, and the refusal can then name the
// mode that was used.
TEST(ExecuteComparison, FailingOnBreakingChangesNeedsAnApiComparison) {
  file_io::ScratchFolder scratch;
  scratch.write("d/x", "x");
  auto options = comparing(scratch / "d", scratch / "d");
  options.fail_on = domain::FailOn::Breaking;
  EXPECT_EQ(refusal(options),
            "Failing only on breaking changes needs an API schema comparison (mode api); these sources were compared as folder");
}

TEST(ExecuteComparison, AFolderWithItselfIsComparedNamedAndNoted) {
  file_io::ScratchFolder scratch;
  scratch.write("d/x", "x");
  auto options = comparing(scratch / "d", scratch / "d");
  // Only the left side gets a label, which shows that each side picks its name separately: the
  // right one falls back to its path.
  options.left_label = "mine";
  options.exit_code = true;
  // Setting the option for one side is enough for the encoding note, since the note asks only
  // whether the option is present.
  options.encodings = arguments::SideEncodings{encodings::TextEncoding::utf8(), std::nullopt};
  options.text.ignore_line_order = true;
  auto execution = execute_comparison(options);
  ASSERT_TRUE(execution);
  EXPECT_EQ(execution->mode->name, "folder");
  EXPECT_EQ(execution->left_name, "mine");
  EXPECT_EQ(execution->right_name, (scratch / "d").native());
  // Asking for an exit code changes nothing when there are no differences: a folder compared with
  // itself still gives 0.
  EXPECT_EQ(execution->exit_code, 0);
  EXPECT_FALSE(execution->breaking);
  // The whole list is compared, so the order counts too: the encoding note is added before the
  // line order note.
  EXPECT_EQ(execution->run.notes,
            (std::vector<std::string>{
                "The encoding options apply to files read as text; this Folder comparison does not use them",
                "--ignore-line-order applies to two files compared line by line; a folder comparison compares its files "
                "without it"}));
}

// With git's paths set, the scratch paths no longer show. The old path names the left side behind
// "a/" and the new path the right side behind "b/", as in git's own diffs.
TEST(ExecuteComparison, GitNamesTheSidesByItsPath) {
  file_io::ScratchFolder scratch;
  scratch.write("d/x", "x");
  auto options = comparing(scratch / "d", scratch / "d");
  options.git_path = "src/new";
  options.git_old_path = "src/old";
  auto execution = execute_comparison(options);
  ASSERT_TRUE(execution);
  EXPECT_EQ(execution->left_name, "a/src/old");
  EXPECT_EQ(execution->right_name, "b/src/new");
}

// One row of the table below: the mode to look up, a function that changes default options, and
// the exact notes expected. A plain function pointer is enough because the lambdas capture
// nothing.
struct NoteCase {
  std::string_view mode;
  void (*given)(CompareOptions&);
  std::vector<std::string> notes;
};

// Each row sets options on top of the defaults and lists the notes they bring, an empty list
// meaning the mode uses the option or the value equals its default. Threshold 16 gives no note and
// 17 does, since 16 is the default. Frame 1 is reported as "--frame 2" because frames are stored
// from zero but given from one. The XML and JSON rows with a number tolerance differ because only
// JSON uses it.
TEST(ComparisonNotes, OptionsThatDoNotApplyToTheMode) {
  const std::vector<NoteCase> cases = {
      {"csv", [](CompareOptions& o) { o.text.ignore_case = true; }, {}},
      {"json", [](CompareOptions& o) { o.text.ignore_case = true; },
       {"The text ignore options apply to text and document comparisons; this JSON comparison does not use them"}},
      {"json", [](CompareOptions& o) { o.text.number_tolerance = "0.1"; }, {}},
      {"xml", [](CompareOptions& o) { o.text.number_tolerance = "0.1"; },
       {"The text ignore options apply to text and document comparisons; this XML comparison does not use them"}},
      {"json", [](CompareOptions& o) { o.text.normalize_line_endings = false; },
       {"The text ignore options apply to text and document comparisons; this JSON comparison does not use them"}},
      {"xml", [](CompareOptions& o) { o.data_rules.ignore_paths = {"$.a"}; },
       {"--ignore-path, --unordered-array, --array-key, and --ignore-case-path apply to JSON, YAML, TOML, INI, and "
        "property list comparisons; this XML comparison does not use them"}},
      {"yaml", [](CompareOptions& o) { o.data_rules.array_keys["$.a"] = "id"; }, {}},
      {"text", [](CompareOptions& o) { o.text.sheet_keys["Data"] = {"id"}; },
       {"--sheet-key applies to comparisons of workbooks and CSV files; this Plain Text comparison does not use it"}},
      {"csv", [](CompareOptions& o) { o.text.sheet_keys["Other"] = {"id"}; o.text.sheet_keys["More"] = {"x"}; },
       {"--sheet-key names neither this CSV file nor Sheet, so its rows are matched by content; give one --sheet-key, "
        "or name the file without its extension, such as data for data.csv"}},
      {"document", [](CompareOptions& o) { o.text.sheet_keys["Data"] = {"id"}; }, {}},
      {"text", [](CompareOptions& o) { o.document_changes = comparison::document::formatting::DocumentChanges::Text; },
       {"--document-changes applies to document comparisons; this Plain Text comparison does not use it"}},
      {"text", [](CompareOptions& o) { o.image.threshold = 16; }, {}},
      {"text", [](CompareOptions& o) { o.image.threshold = 17; },
       {"The region, offset, frame, threshold, and metadata options apply to image comparisons; this Plain Text "
        "comparison does not use them"}},
      {"json", [](CompareOptions& o) { o.folder.respect_gitignore = true; },
       {"The archive, .gitignore, permissions, size, and date options apply to folder comparisons; this JSON "
        "comparison does not use them"}},
      {"binary", [](CompareOptions& o) { o.image.frame = 1; },
       {"--frame 2 applies to animated images, and neither file is one, so it was not used"}},
      {"binary", [](CompareOptions& o) { o.encodings = arguments::SideEncodings{}; },
       {"The encoding options apply to files read as text; this Binary file comparison does not use them"}},
  };
  // One empty payload serves as both sides. It has no replaced bytes, so no note about undecoded
  // text can slip into the expected lists.
  const domain::SourcePayload source;
  // The name matters to the CSV rows: the sheet keys "Other" and "More" match neither "data" nor
  // "Sheet". It is also no PDF, which keeps the PDF note out of the document row.
  const std::filesystem::path path = "data.csv";
  for (const auto& test : cases) {
    CompareOptions options;
    test.given(options);
    // A new run for each row, because the notes are appended to whatever the run already holds.
    comparison::runner::ComparisonExecution run;
    add_comparison_notes(options, ComparedSides{*find_mode(test.mode), source, source, path, path}, run);
    EXPECT_EQ(run.notes, test.notes) << test.mode;
  }
}

// Counts of 3 and 1 cover both the plural and the singular wording, and the two encodings show
// that each side reports its own.
TEST(ComparisonNotes, BytesThatDidNotDecodeOutsideModesThatReadNoText) {
  domain::SourcePayload left;
  left.replaced_bytes = 3;
  left.encoding = "Shift_JIS";
  domain::SourcePayload right;
  right.replaced_bytes = 1;
  right.encoding = "UTF-8";
  const std::filesystem::path path = "a.txt";
  comparison::runner::ComparisonExecution run;
  add_comparison_notes(CompareOptions{}, ComparedSides{*find_mode("text"), left, right, path, path}, run);
  EXPECT_EQ(run.notes, (std::vector<std::string>{
                           "3 bytes of the left file did not decode as Shift_JIS and are compared as U+FFFD replacement characters",
                           "1 byte of the right file did not decode as UTF-8 and is compared as U+FFFD replacement characters"}));
  // Emptied first, since adding notes never clears the list and the two from the text mode would
  // remain. Binary mode reads no text, so the same replaced bytes then bring no note.
  run.notes.clear();
  add_comparison_notes(CompareOptions{}, ComparedSides{*find_mode("binary"), left, right, path, path}, run);
  EXPECT_TRUE(run.notes.empty());
}

// The pixel record alone is not enough; the "frameCounts" entry decides, and its presence counts
// even when the array is empty. A byte result without pixels is no animation either.
TEST(ComparisonNotes, AnAnimationWasComparedWhenAPixelComparisonCountsFrames) {
  value::Object record;
  record.push("kind", value::Value("visualPixelComparison"));
  using comparison::runner::ByteResult;
  EXPECT_FALSE(compares_animation(ByteResult{std::nullopt, {}, value::Value(record), {}}));
  record.push("frameCounts", value::Value::array());
  EXPECT_TRUE(compares_animation(ByteResult{std::nullopt, {}, value::Value(record), {}}));
  EXPECT_FALSE(compares_animation(ByteResult{}));
  // Only a byte comparison compares images.
  EXPECT_FALSE(compares_animation(comparison::runner::LineResult{}));
}

// Byte comparison gets a pair of encodings only when one side has a known encoding other than
// UTF-8. An absent or unknown name does not bring one about, and a UTF-8 side is still filled in
// once the other side needs the pair.
TEST(ByteEncodings, OnlyWhenASideIsNotUtf8) {
  CliExecution execution;
  EXPECT_FALSE(byte_encodings(execution));
  execution.left_source.encoding = "UTF-8";
  execution.right_source.encoding = "no such encoding";
  EXPECT_FALSE(byte_encodings(execution));
  execution.right_source.encoding = "windows-1252";
  const auto pair = byte_encodings(execution);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->first, encodings::TextEncoding::utf8());
  EXPECT_EQ(pair->second, encodings::TextEncoding(encodings::WhatwgEncoding::Windows1252));
}

// The HTML note appears for "out.txt" but not for a path without an extension, nor for "out.JSON",
// whose capitals do not matter. The layout note appears when the format is not HTML or the mode
// does not show lines, so JSON gets it even in an HTML report while a document does not.
TEST(CompareOutcome, NotesAfterAWrittenReport) {
  const auto html_note = [](std::string path) {
    return "note: " + path + " is written as an HTML report; name it .html, or choose its format with --report-format\n";
  };
  const std::string layout_note =
      "note: --report-layout applies to HTML reports of text and documents, which show their lines; this report has "
      "one layout\n";
  EXPECT_EQ(report_notes({.path = "out.txt", .format = "html"}, *find_mode("text")), html_note("out.txt"));
  EXPECT_EQ(report_notes({.path = "out", .format = "html"}, *find_mode("text")), "");
  EXPECT_EQ(report_notes({.path = "out.JSON", .format = "html"}, *find_mode("text")), "");
  EXPECT_EQ(report_notes({.path = "out.md", .format = "markdown", .layout = "unified"}, *find_mode("text")), layout_note);
  EXPECT_EQ(report_notes({.path = "out.html", .format = "html", .layout = "unified"}, *find_mode("json")), layout_note);
  EXPECT_EQ(report_notes({.path = "out.html", .format = "html", .layout = "unified"}, *find_mode("document")), "");
}

// Git stops its whole diff when an external diff program exits with a failure, so one unreadable
// pair is reported on standard output with status 0. The left name falls back to the new path
// because no old path is set, and "/dev/null" is shown without the "b/" prefix.
TEST(CompareOutcome, GitShowsAFailedPairAsNotCompared) {
  file_io::ScratchFolder scratch;
  auto options = comparing(scratch / "missing", "/dev/null");
  options.git_path = "src/x.c";
  const auto outcome = compare_outcome(options, false);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.standard_error, "");
  EXPECT_EQ(outcome.standard_output, "a/src/x.c ↔ /dev/null: " + (scratch / "missing").native() +
                                         ": the file was not found — shown as not compared\n");
}

// A file and a folder cannot be compared, yet the errors here are about the report, so its path is
// checked before the sources are compared.
TEST(CompareOutcome, AReportMustNotOverwriteOrLandInASource) {
  file_io::ScratchFolder scratch;
  const auto file = scratch.write("a.txt", "a\n");
  scratch.write("d/x", "x");
  auto options = comparing(file, scratch / "d");
  options.report = export_::ReportSettings{.path = file.native(), .format = "html"};
  EXPECT_EQ(compare_outcome(options, false).standard_error,
            "Quorvel: --report would write over the left file " + file.native() + "; choose another path for the report\n");
  // The report does not exist yet; lying below the right folder is enough to refuse it, because
  // writing it would change what is being compared.
  options.report->path = (scratch / "d" / "report.html").native();
  const auto outcome = compare_outcome(options, false);
  EXPECT_EQ(outcome.standard_error, "Quorvel: --report would write into the right folder " + (scratch / "d").native() +
                                        ", which it compares; choose a path outside it\n");
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_EQ(outcome.standard_output, "");
}

// The mode bits that git reports are printed after the summary line and do not count as
// differences, so the status stays 0 although an exit code was asked for.
TEST(CompareOutcome, ExitStatusFollowsExitCodeAndTheSummary) {
  file_io::ScratchFolder scratch;
  scratch.write("d/x", "x");
  auto options = comparing(scratch / "d", scratch / "d");
  options.exit_code = true;
  options.format = arguments::CompareOutputFormat::Summary;
  options.git_notes = {"old mode 100644", "new mode 100755"};
  const auto outcome = compare_outcome(options, true);
  EXPECT_EQ(outcome, CommandOutcome::success("folder: 0 differences (0 added, 0 removed, 0 changed, 0 warnings)\n"
                                             "old mode 100644\nnew mode 100755\n"));
}

// A text patch drawn from the texts alone needs no comparison, unless a report or options that
// the patch follows read one; the exit status then tells whether the texts differ.
TEST(CompareOutcome, APatchRunsTheComparisonOnlyWhereSomethingReadsIt) {
  file_io::ScratchFolder scratch;
  const auto left = scratch.write("a.txt", "a\nb\nc\n");
  const auto right = scratch.write("b.txt", "a\nB\nc\n");
  const std::string patch =
      "--- " + left.native() + "\n+++ " + right.native() + "\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n";
  // counted is the total in the run's summary, while status and output are what the user gets. The
  // second row shows why they are kept apart: the total is 0 because nothing was compared, yet the
  // status is 1 because the texts differ.
  struct Case {
    const char* name;
    bool exit_code;
    bool ignore_case;
    std::uint64_t counted;
    std::int32_t status;
    std::string output;
  };
  const Case cases[] = {
      {"plain", false, false, 0, 0, patch},
      {"exit status", true, false, 0, 1, patch},
      {"ignoring case", false, true, 0, 0, ""},
      {"ignoring case, exit status", true, true, 0, 0, ""},
  };
  // Each row is run twice, once for the execution alone and once through the outcome layer. With
  // case ignored "b" and "B" are equal, so the patch is empty and the status 0 even when an exit
  // code is asked for.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = comparing(left, right);
    options.format = arguments::CompareOutputFormat::Unified;
    options.exit_code = c.exit_code;
    options.text.ignore_case = c.ignore_case;
    const auto execution = execute_comparison(options);
    ASSERT_TRUE(execution);
    EXPECT_EQ(execution->run.summary.total, c.counted);
    // The run holds a line result even where the comparison was skipped, so code that reads the
    // differences finds the kind that belongs to text.
    EXPECT_TRUE(std::holds_alternative<comparison::runner::LineResult>(execution->run.differences));
    const CommandOutcome outcome = compare_outcome(options, false);
    EXPECT_EQ(outcome.standard_output, c.output);
    EXPECT_EQ(outcome.exit_code, c.status);
  }
  // Texts alike but for a missing last line break differ, for the patch and the exit status.
  const auto unended = scratch.write("c.txt", "a\nb\nc");
  auto options = comparing(left, unended);
  options.format = arguments::CompareOutputFormat::Unified;
  options.exit_code = true;
  const CommandOutcome outcome = compare_outcome(options, false);
  EXPECT_EQ(outcome.standard_output, "--- " + left.native() + "\n+++ " + unended.native() +
                                         "\n@@ -1,3 +1,3 @@\n a\n b\n-c\n+c\n\\ No newline at end of file\n");
  EXPECT_EQ(outcome.exit_code, 1);
  // The left file against itself, with the exit code still asked for: equal texts give an empty
  // patch without headers and status 0.
  options.right = left.native();
  EXPECT_EQ(compare_outcome(options, false), CommandOutcome::success(""));
}

TEST(CompareOutcome, AUnifiedDiffIsExactToAPipeAndShownSafelyOnATerminal) {
  file_io::ScratchFolder scratch;
  // The second line holds two terminal control sequences, one that sets the window title and one
  // that clears the screen. It is the same in both files, so it reaches the output as a context
  // line.
  const auto left = scratch.write("a.txt", "a\r\n\x1b]0;title\x07x\x1b[2J\r\n");
  const auto right = scratch.write("b.txt", "b\r\n\x1b]0;title\x07x\x1b[2J\r\n");
  auto options = comparing(left, right);
  options.format = arguments::CompareOutputFormat::Unified;
  const std::string names = "--- " + left.native() + "\n+++ " + right.native() + "\n@@ -1,2 +1,2 @@\n";
  // For a pipe the carriage returns and control bytes come through unchanged, since a patch with
  // altered bytes would no longer apply to the files.
  EXPECT_EQ(compare_outcome(options, false).standard_output,
            names + "-a\r\n+b\r\n \x1b]0;title\x07x\x1b[2J\r\n");
  // On a terminal no byte of a file may drive it: controls show as the terminal report shows them.
  const CommandOutcome shown = compare_outcome(options, true);
  // The carriage return before each line feed is gone here as well. The expected text is built
  // with the sanitizer itself, so the check for a remaining escape byte below does not depend on
  // it.
  EXPECT_EQ(shown.standard_output, names + "-a\n+b\n " + terminal::sanitize_terminal("\x1b]0;title\x07x\x1b[2J") + "\n");
  EXPECT_EQ(shown.standard_output.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace quorvel::cli
