/*
 * Adds to a finished comparison the notes that tell the user which given options had no effect and
 * where the result has limits. The mode's flags decide: each option group is compared with its
 * defaults, and a note is written when the group was changed but the mode does not use it. Notes
 * go to the end of the run's list in a fixed order, which the user sees. One step does more than
 * add notes: asking for a single kind of document change also narrows the run's differences and
 * summary.
 */
#include "face/cli/comparison_notes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engines/document/document_paths.hpp"
#include "engines/document/formatting/change_selection.hpp"
#include "dispatch/runner/csv_keys.hpp"

namespace quorvel::cli {

namespace {

// The placeholders are, in order, the count with its unit, the side, the encoding and the verb, so
// that one byte reads "1 byte ... is compared" and three read "3 bytes ... are compared".
constexpr auto UNDECODED_NOTE = "{} of the {} file did not decode as {} and {} compared as U+FFFD replacement characters";
constexpr std::string_view PDF_NOTE =
    "PDF pages are compared here by their text, not by how they look; the app's Visual diff compares how they look";
constexpr auto ENCODING_OPTIONS_NOTE = "The encoding options apply to files read as text; this {} comparison does not use them";
constexpr auto TEXT_OPTIONS_NOTE =
    "The text ignore options apply to text and document comparisons; this {} comparison does not use them";
constexpr std::string_view LINE_ORDER_NOTE =
    "--ignore-line-order applies to two files compared line by line; a folder comparison compares its files without it";
constexpr auto DATA_RULES_NOTE =
    "--ignore-path, --unordered-array, --array-key, and --ignore-case-path apply to JSON, YAML, TOML, INI, and property "
    "list comparisons; this {} comparison does not use them";
constexpr std::string_view UNKEYED_CSV_NOTE =
    "--sheet-key names neither this CSV file nor Sheet, so its rows are matched by content; give one --sheet-key, or "
    "name the file without its extension, such as data for data.csv";
constexpr auto SHEET_KEY_NOTE = "--sheet-key applies to comparisons of workbooks and CSV files; this {} comparison does not use it";
constexpr auto DOCUMENT_CHANGES_NOTE = "--document-changes applies to document comparisons; this {} comparison does not use it";
constexpr auto FOLDER_OPTIONS_NOTE =
    "The archive, .gitignore, permissions, size, and date options apply to folder comparisons; this {} comparison does "
    "not use them";
constexpr auto IMAGE_OPTIONS_NOTE =
    "The region, offset, frame, threshold, and metadata options apply to image comparisons; this {} comparison does not "
    "use them";
constexpr auto UNUSED_FRAME_NOTE = "--frame {} applies to animated images, and neither file is one, so it was not used";
// Compared with the start of the run's warnings, so this text must stay the same as the beginning
// of the warning about animated images. If they drift apart, the unused frame note can appear next
// to that warning.
constexpr std::string_view ANIMATION_WARNING_START = "Animated image detected";

using comparison::registry::has;
using comparison::registry::Mode;
using comparison::registry::Notes;
using comparison::registry::Uses;

// Gives nothing when all bytes decoded. A source without an encoding name leaves that place in the
// sentence empty.
std::optional<std::string> undecoded_note(const domain::SourcePayload& source, std::string_view side) {
  const std::uint64_t bytes = source.replaced_bytes;
  if (bytes == 0) return std::nullopt;
  const std::string count = bytes == 1 ? std::string("1 byte") : fmt::format("{} bytes", bytes);
  return fmt::format(UNDECODED_NOTE, count, side, source.encoding.value_or(std::string()), bytes == 1 ? "is" : "are");
}

// Whether the text options differ from their defaults in a way that matters to a mode that does
// not use the text ignore options: some use the number tolerance, or trimming and letter case,
// and the sheet keys have notes of their own.
bool text_options_given(const domain::TextCompareOptions& text, const Mode& mode) {
  // Works on a copy: the fields the mode uses, or that have their own note, are set back to their
  // defaults, and any difference that remains is an option without effect. A number tolerance of
  // 0.1 thus vanishes for JSON, which uses it, but remains for XML and brings the note. A field
  // added to the options later is covered without a change here.
  domain::TextCompareOptions copy = text;
  if (has(mode.uses, Uses::NumberTolerance)) copy.number_tolerance.reset();
  if (has(mode.uses, Uses::TrimAndCase)) {
    copy.trim_whitespace = false;
    copy.ignore_case = false;
  }
  copy.sheet_keys.clear();
  return copy != domain::TextCompareOptions{};
}

bool data_rules_given(const arguments::DataRules& rules) {
  return !rules.ignore_paths.empty() || !rules.unordered_arrays.empty() || !rules.array_keys.empty() ||
         !rules.ignore_case_paths.empty();
}

// Lists and counts only the kind of document change asked for, and says what was left out.
void narrow_document_changes(comparison::document::formatting::DocumentChanges kept,
                             comparison::runner::ComparisonExecution& run) {
  namespace formatting = comparison::document::formatting;
  // With extracted results the lists and the summary are narrowed together so that they keep
  // agreeing; other results have only their summary narrowed. Both ways return how many changes
  // were left out, which the note needs.
  std::uint64_t left_out = 0;
  if (auto* extracted = std::get_if<comparison::runner::ExtractedResult>(&run.differences))
    left_out = formatting::keep_changes(run.summary, extracted->differences, extracted->formatting_changes,
                                        extracted->formatting_differences, kept);
  else
    left_out = formatting::narrow_summary(run.summary, kept);
  // Reads the notes already in the run to learn whether formatting was compared, so those notes
  // must be in place before this call.
  if (auto note = formatting::changes_left_out_note(kept, formatting::compares_formatting(run.notes), left_out))
    run.notes.push_back(std::move(*note));
}

}  // namespace

// The pointer is null for other kinds of result and the pixels are optional, so both are tested
// before the lookup. Only the presence of the entry counts, not its content.
bool compares_animation(const comparison::runner::Differences& differences) {
  const auto* bytes = std::get_if<comparison::runner::ByteResult>(&differences);
  return bytes != nullptr && bytes->pixels && bytes->pixels->get("frameCounts") != nullptr;
}

// Call it once, after the comparison has run: it reads the run's differences, warnings and notes,
// and a second call would append the same notes again.
void add_comparison_notes(const arguments::CompareOptions& options, const ComparedSides& compared,
                          comparison::runner::ComparisonExecution& run) {
  const Mode& mode = compared.mode;
  const std::string_view label = mode.label;
  // A reference to the run's own list, so a note pushed while narrowing document changes lands in
  // the same order as those pushed here.
  auto& notes = run.notes;
  if (mode.reads_text) {
    if (auto note = undecoded_note(compared.left, "left")) notes.push_back(std::move(*note));
    if (auto note = undecoded_note(compared.right, "right")) notes.push_back(std::move(*note));
  }
  // One PDF is enough, on either side.
  if (has(mode.notes, Notes::PdfPages) &&
      (comparison::document::is_pdf_file(compared.left_path) || comparison::document::is_pdf_file(compared.right_path)))
    notes.emplace_back(PDF_NOTE);
  if (options.encodings && !mode.reads_text) notes.push_back(fmt::format(ENCODING_OPTIONS_NOTE, label));
  if (!has(mode.uses, Uses::TextOptions) && text_options_given(options.text, mode))
    notes.push_back(fmt::format(TEXT_OPTIONS_NOTE, label));
  if (has(mode.notes, Notes::LineOrderUnused) && options.text.ignore_line_order) notes.emplace_back(LINE_ORDER_NOTE);
  if (data_rules_given(options.data_rules) && !has(mode.uses, Uses::DataRules))
    notes.push_back(fmt::format(DATA_RULES_NOTE, label));
  // Keys can go unused in two ways: a CSV comparison finds no key columns for this file, or the
  // mode does not use sheet keys at all. Each has its own note.
  const bool sheet_keys = !options.text.sheet_keys.empty();
  if (has(mode.notes, Notes::UnkeyedCsv) && sheet_keys &&
      comparison::runner::csv_key_columns(options.text, compared.left_path).empty())
    notes.emplace_back(UNKEYED_CSV_NOTE);
  if (sheet_keys && !has(mode.uses, Uses::SheetKeys)) notes.push_back(fmt::format(SHEET_KEY_NOTE, label));
  const bool one_kind_of_change = options.document_changes != comparison::document::formatting::DocumentChanges::All;
  // Modes that know document changes get their result narrowed; the others keep it whole and only
  // get the note below.
  if (one_kind_of_change && has(mode.uses, Uses::DocumentChanges)) narrow_document_changes(options.document_changes, run);
  if (one_kind_of_change && !has(mode.uses, Uses::DocumentChanges))
    notes.push_back(fmt::format(DOCUMENT_CHANGES_NOTE, label));
  if (options.folder != comparison::request::FolderSettings{} && !has(mode.uses, Uses::FolderSettings))
    notes.push_back(fmt::format(FOLDER_OPTIONS_NOTE, label));
  // Compared as a whole with the defaults, so giving an option its default value, such as
  // threshold 16, brings no note.
  if (options.image != comparison::request::ImageSettings{} && !has(mode.uses, Uses::ImageSettings))
    notes.push_back(fmt::format(IMAGE_OPTIONS_NOTE, label));
  // A warning that an animation was detected is also proof of one, even when the result has no
  // frame counts, and the note would then wrongly say that neither file is animated.
  const bool animation_warned = std::ranges::any_of(
      run.warnings, [](const std::string& warning) { return warning.starts_with(ANIMATION_WARNING_START); });
  // Frame 0 is the default and so cannot be told from an option not given. The stored frame counts
  // from zero, hence the added one: a stored 1 is shown as "--frame 2".
  if (has(mode.notes, Notes::UnusedFrame) && options.image.frame != 0 && !compares_animation(run.differences) &&
      !animation_warned)
    notes.push_back(fmt::format(UNUSED_FRAME_NOTE, options.image.frame + 1));
}

}  // namespace quorvel::cli
