/*
 * Turns a finished comparison, held in an export request, into a CSV, JSON, Markdown, HTML or
 * patch report. The render overloads end in the one that takes an rvalue: it saves the paths into
 * its own ReportSources, lets prepare mask and trim the request, and render_prepared then picks a
 * writer by format. That order matters, because prepare may clear paths from which folder pages
 * and patches are still read. Writers print from the prepared request but read files through the
 * sources. The mode's registry row narrows what a writer can do and which options a header lists.
 * Failures travel back as AppError inside std::expected.
 */
#include "face/report_render/report_rendering.hpp"

#include <sys/stat.h>

#include <charconv>

#include <fmt/format.h>

#include "base/encodings/text_scan.hpp"
#include "base/value/json_writer.hpp"
#include "core/export/report_escaping.hpp"
#include "core/export/report_row.hpp"
#include "detection/recognition/snapshot_name.hpp"
#include "dispatch/registry/modes.hpp"
#include "engines/json_patch/generation.hpp"
#include "face/patch_writers/folder_patch.hpp"
#include "face/patch_writers/text_patch.hpp"
#include "face/report_render/diff_table.hpp"
#include "face/report_render/folder_report.hpp"
#include "face/report_render/page.hpp"
#include "face/report_render/request_facts.hpp"
#include "formats/domain/record_reading.hpp"
#include "formats/env/redaction.hpp"
#include "formats/http/credentials.hpp"

namespace quorvel::export_ {

namespace {

using comparison::registry::Mode;
using comparison::registry::ResultKind;
using domain::ExportRequest;
using errors::AppError;
using value::Value;

constexpr auto UNSUPPORTED_FORMAT = "Unsupported report format {}";
constexpr std::string_view FOLDER_PATCH_NEEDS_PATHS = "A folder patch needs the paths of both folders";
constexpr std::string_view PATCH_NEEDS_TEXT = "A JSON patch needs the text of both documents";
// Seven columns. The column array in csv_report and the commas of its note lines have to keep this
// count and order.
constexpr std::string_view CSV_HEADER = "path,type,left,right,description,reviewStatus,reviewNote\n";
constexpr auto FINAL_NEWLINE_ONLY =
    "<p class=\"same\">The files differ only in their final newline: the {} file does not end with one.</p>";
constexpr std::string_view TEXT_SUBJECT = "Comparison";
constexpr auto CHANGED_FILES_ITEM = "Changed files: {}";
// data_items recognises a tolerance line by this prefix, among its own lines and among those of
// text_option_items, so the wording of both has to go on starting with it.
constexpr std::string_view NUMBERS_WITHIN = "Numbers within";

// Null when report_mode knows no row for the name. Callers check for that before they touch the
// row.
const Mode* mode_of_request(const ExportRequest& request) { return report_mode(request.comparison_mode); }

// A language set in the text options wins; the request's own language is the fallback, and both
// may be absent.
std::optional<std::string> language_of(const domain::TextCompareOptions& options, const ExportRequest& request) {
  return options.language ? options.language : request.language;
}

// The result points into the given string, so that string has to outlive it. html_page keeps its
// language in a local variable for this reason.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// ---- preparation

// Masks the secrets of the texts, drops the paths not to be shown and, but in the JSON report,
// the image comparisons that found no changed pixel.
void prepare(ExportRequest& copy) {
  // Only the request's paths go. Those that files are read from were saved by render before this
  // call.
  if (!copy.show_paths) {
    copy.left_path.reset();
    copy.right_path.reset();
  }
  if (copy.redact_environment_values) {
    // Takes the masking function as a pointer so that both kinds of secret share the handling of
    // the two sides. A side without text stays without one instead of turning into an empty text,
    // which data_patch would take for a document.
    const auto mask = [&](std::string (*masked)(std::string_view)) {
      if (copy.left_content) copy.left_content = masked(*copy.left_content);
      if (copy.right_content) copy.right_content = masked(*copy.right_content);
    };
    // The mode's row says what its texts may hide, whatever the request's own record says.
    const Mode* mode = mode_of_request(copy);
    // A kind recorded in the request is used as it is. Only None falls back to the mode's row, and
    // if there is no row either, None stays and nothing is masked. A request in mode
    // "environmentFile" with no record of its own is thus still masked.
    const domain::SecretTexts secrets =
        copy.secrets != domain::SecretTexts::None ? copy.secrets : mode != nullptr ? mode->secrets : copy.secrets;
    if (secrets == domain::SecretTexts::EnvironmentFile) mask(comparison::env::redact);
    else if (secrets == domain::SecretTexts::HttpMessage) mask(comparison::http::redact_credentials);
  }
  // Leaving here keeps the list of differences whole for JSON; the masking and the dropped paths
  // above hold for JSON too.
  if (copy.format == "json") return;
  // Image comparisons that found no changed pixel say nothing a report lists.
  if (value::Array* items = copy.differences.if_array()) {
    // An item goes only if every check succeeds; one with another kind, no count or an odd type
    // stays. is_u64 has to come before raw_u64, and it also means that a count written as 0 is
    // dropped while 0.0 is kept.
    std::erase_if(*items, [](const Value& item) {
      if (!item.is_object()) return false;
      const Value* kind = item.get("kind");
      const Value* changed = item.get("changedPixels");
      if (kind == nullptr || !kind->is_string() || kind->as_string() != "visualPixelComparison") return false;
      return changed != nullptr && changed->is_number() && changed->as_number().is_u64() &&
             changed->as_number().raw_u64() == 0;
    });
  }
}

// ---- JSON, CSV and Markdown

Value text_or_null(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// Pushes the keys in the order in which they appear in the output, which the tests pin. An absent
// text, path or language becomes null instead of being left out, so readers find the same keys in
// every report.
std::string json_report(const ExportRequest& request) {
  // One sheet text is enough to null both contents: with "x" on the left and "[sheet=S]" on the
  // right, neither is written. html_page differs here and asks for sheet texts on both sides.
  const bool sheets = (request.left_content && is_sheet_text(*request.left_content)) ||
                      (request.right_content && is_sheet_text(*request.right_content));
  value::Object document;
  document.push("format", Value(request.format));
  document.push("path", Value(request.path));
  document.push("leftName", Value(request.left_name));
  document.push("rightName", Value(request.right_name));
  document.push("comparisonMode", Value(request.comparison_mode));
  document.push("options", request.options);
  document.push("summary", domain::to_value(request.summary));
  document.push("differences", request.differences);
  document.push("leftContent", sheets ? Value() : text_or_null(request.left_content));
  document.push("rightContent", sheets ? Value() : text_or_null(request.right_content));
  document.push("redactEnvironmentValues", Value(request.redact_environment_values));
  value::Array notes;
  for (const std::string& note : request.notes) notes.emplace_back(note);
  document.push("notes", Value(std::move(notes)));
  document.push("leftPath", text_or_null(request.left_path));
  document.push("rightPath", text_or_null(request.right_path));
  document.push("language", text_or_null(request.language));
  return value::to_pretty_json(Value(std::move(document)));
}

// Differences that are not an array add no rows, which leaves the header and the notes.
std::string csv_report(const ExportRequest& request) {
  std::string out(CSV_HEADER);
  if (const value::Array* items = request.differences.if_array()) {
    for (const Value& item : *items) {
      const ReportRow row = report_row(item);
      // Pointers into row, valid for this turn of the loop only, in the order of CSV_HEADER.
      const std::string* columns[] = {&row.path,        &row.change_type, &row.left,          &row.right,
                                      &row.description, &row.review_status, &row.review_note};
      for (std::size_t i = 0; i < std::size(columns); ++i) {
        if (i > 0) out += ',';
        // printable has to run before the quoting, so that csv_escape sees the final characters.
        // In the tests a bell character comes out as the visible sign U+2407, while a tab stays a
        // tab.
        out += csv_escape(printable(*columns[i]));
      }
      out += '\n';
    }
  }
  for (const std::string& note : request.notes) {
    // A note fills the same seven columns: empty path, "Note" as type, empty left and right, the
    // note as description and two empty review fields.
    out += ",\"Note\",,,";
    out += csv_escape(note);
    out += ",,\n";
  }
  return out;
}

std::string markdown_report(const ExportRequest& request) {
  const domain::ComparisonSummary& summary = request.summary;
  const auto warning = summary.warning_note();
  // The two spaces before the line break are Markdown's hard break and keep names and mode on
  // separate lines. The mode label comes from page_header, called without option items since only
  // the label is used. A total of 1 reads "1 difference"; count_qualifier can add words, as in "12
  // differences in 5 rows".
  std::string out = fmt::format("# Quorvel report\n\n{} ↔ {}  \nMode: {} · {} {}{}{}\n\n",
                                markdown_code(request.left_name), markdown_code(request.right_name),
                                page_header(request, {}).mode_label, summary.total,
                                summary.total == 1 ? "difference" : "differences", count_qualifier(request),
                                warning ? " · " + *warning : std::string());
  // Escaping keeps a note from being read as markup: "1. note_x" is written as "1\. note\_x" and
  // so starts no numbered list.
  for (const std::string& note : request.notes) out += fmt::format("> {}\n\n", markdown_text(note));
  if (const value::Array* items = request.differences.if_array()) {
    for (const Value& item : *items) {
      const ReportRow row = report_row(item);
      // A description that is blank after trimming adds nothing, not even an empty paragraph.
      // Otherwise it forms a paragraph of its own, and the blank line after it lets the list below
      // start cleanly.
      const std::string description =
          encodings::trim(row.description).empty() ? std::string() : markdown_text(row.description) + "\n\n";
      out += fmt::format("## {} · {}\n\n{}- Left: {}\n- Right: {}\n- Review: {}\n\n", markdown_code(row.path),
                         markdown_text(row.change_type), description, markdown_code(row.left),
                         markdown_code(row.right), markdown_text(row.review));
    }
  }
  return out;
}

// ---- HTML pages

bool exists_as_file(const std::string& path) {
  // stat follows symbolic links, so a link to a regular file counts. A path that cannot be looked
  // up gives false, not an error.
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Chooses among three pages: the folder report for modes whose result is entries, the table report
// where lines cannot be drawn, and otherwise the drawn comparison of the two texts. The order
// counts, since the entries branch needs no contents, while everything after the table branch
// dereferences both contents without checking again.
std::string html_page(const ExportRequest& request, const ReportSources& sources, report::TokenBudget& budget) {
  const Mode* mode = mode_of_request(request);
  const report::ReportStyle look = style(request);
  std::vector<std::string> option_items = report_option_items(request);
  if (mode != nullptr && mode->result == ResultKind::Entries) {
    const std::optional<std::string>& left = sources.left_path;
    const std::optional<std::string>& right = sources.right_path;
    // Stays empty unless the mode is a folder comparison, both paths are known and neither side is
    // a snapshot file. When set, it tells folder_report where to read the files it embeds.
    std::optional<report::EmbedSettings> embed;
    // Name and file type both have to match, so a real folder that merely bears a snapshot's name
    // is still embedded.
    const auto snapshot = [](const std::string& path) {
      return detection::is_snapshot_name(path) && exists_as_file(path);
    };
    if (mode->kind == domain::SourceFormat::Folder && left && right && !snapshot(*left) && !snapshot(*right)) {
      const domain::TextCompareOptions options = text_options(request);
      embed = report::EmbedSettings{*left, *right, options};
      // Text options bear only on the embedded files, so they are listed only when there is
      // something to embed. The prefix sets them apart from the folder options already in the
      // list.
      for (const std::string& item : report::text_option_items(options, view(options.language)))
        option_items.push_back(fmt::format(CHANGED_FILES_ITEM, item));
    }
    const value::Array* entries = request.differences.if_array();
    // The span borrows the request's array and must not outlive the request. Differences that are
    // not an array are passed as an empty span. Moving option_items is fine here because this
    // branch returns.
    return report::folder_report(page_header(request, std::move(option_items)),
                                 entries != nullptr ? std::span<const Value>(*entries) : std::span<const Value>(), embed,
                                 look, budget);
  }
  // One difference whose documentChange is "formatting" is enough to send the whole request to the
  // table, whatever the two texts hold.
  const bool formatting = [&] {
    const value::Array* items = request.differences.if_array();
    if (items == nullptr) return false;
    return std::ranges::any_of(*items, [](const Value& item) {
      const Value* change = item.is_object() ? item.get("documentChange") : nullptr;
      return change != nullptr && change->is_string() && change->as_string() == "formatting";
    });
  }();
  // The checks for missing contents come first because is_sheet_text dereferences them. If only
  // one side is a sheet text, the lines are still drawn.
  if (!request.left_content || !request.right_content || mode == nullptr || !mode->shows_lines ||
      (is_sheet_text(*request.left_content) && is_sheet_text(*request.right_content)) || formatting)
    return table_report(request, option_items, look);
  const domain::TextCompareOptions options = text_options(request);
  const std::optional<std::string> language = language_of(options, request);
  // Takes a view of language, hence the named variable that lives as long as the drawing. The
  // alignment is null unless the caller supplied one.
  const report::RowDrawing rows(*request.left_content, *request.right_content, options, view(language), true, budget,
                                sources.alignment);
  std::string out;
  report::append_page_head(out, page_header(request, std::move(option_items)), look);
  // Without ignore_line_order the loop is skipped and this stays true; the condition further down
  // tests the option again, so the value has no effect then. With the option set, the first
  // changed row ends the loop.
  bool only_equal = true;
  if (request.summary.total != 0 && options.ignore_line_order) {
    for (std::size_t i = 0; i < rows.size() && only_equal; ++i) only_equal = !comparison::text::is_change(rows.kind(i));
  }
  // An empty text counts as ending with a break, so an empty side is never named as the one that
  // lacks its final newline.
  const auto ends_with_break = [](std::string_view text) {
    return text.empty() || text.ends_with('\n') || text.ends_with('\r');
  };
  const bool left_ends = ends_with_break(*request.left_content);
  const bool right_ends = ends_with_break(*request.right_content);
  // Differences are counted but no row shows a change, so a table would leave the reader without
  // an explanation. Take "a\nb" against "b\na\n" with a total of 1 and line order ignored: no row
  // is a change, left_ends is false and right_ends is true, so the sentence names the left file.
  if (request.summary.total != 0 && options.ignore_line_order && only_equal && left_ends != right_ends)
    out += fmt::format(FINAL_NEWLINE_ONLY, left_ends ? "right" : "left");
  else
    report::append_table(out, rows, look, request.left_name, request.right_name, TEXT_SUBJECT);
  out += report::PAGE_TAIL;
  return out;
}

// ---- patches

std::expected<std::string, AppError> unified_patch(const ExportRequest& request, const ReportSources& sources) {
  // A folder comparison builds its patch from the files below the two source paths; any other
  // mode, a null row included, compares the texts held in the request.
  const Mode* mode = mode_of_request(request);
  if (mode != nullptr && mode->kind == domain::SourceFormat::Folder) {
    const bool paths = sources.left_path && sources.right_path;
    if (!paths) return std::unexpected(export_failed(std::string(FOLDER_PATCH_NEEDS_PATHS)));
    // Every differing file: a command-line request carries no review state.
    auto patch = patch::generate::folder_patch_of(*sources.left_path, request.left_name, *sources.right_path,
                                                  request.right_name, folder_options(request), std::nullopt);
    if (!patch) return std::unexpected(std::move(patch.error()));
    // Gathers the whole patch into one string. folder_patch_report hands over the FolderPatch
    // itself instead.
    return patch->text();
  }
  // Default options are passed in place of the request's, so a change that its text options ignore
  // still enters the patch. A missing text counts as empty.
  return patch::generate::text_patch(request.left_content.value_or(""), request.left_name,
                                     request.right_content.value_or(""), request.right_name, domain::TextCompareOptions{},
                                     std::nullopt);
}

// Builds one input per side, from the request's text or else from bytes read at the side's path,
// and generates the patch from the pair. A side that yields neither ends the function before
// anything is generated.
std::expected<std::string, AppError> data_patch(const ExportRequest& request, const ReportSources& sources,
                                                comparison::json_patch::PatchFormat kind) {
  const Mode* mode = mode_of_request(request);
  if (mode == nullptr || !mode->data_format) {
    return std::unexpected(export_failed(
        patch_needs_data(kind == comparison::json_patch::PatchFormat::JsonPatch ? "JSON Patch" : "JSON Merge Patch",
                    mode_label(request.comparison_mode))));
  }
  // Both sides start out with the request's mode, and side_formats may replace either one on its
  // own. A name the registry does not know, or a mode without a data format, leaves the side as it
  // was.
  const Mode* side_modes[2] = {mode, mode};
  if (request.side_formats) {
    const std::string* names[2] = {&request.side_formats->first, &request.side_formats->second};
    for (std::size_t i = 0; i < 2; ++i) {
      const Mode* named = comparison::registry::find_mode(*names[i]);
      if (named != nullptr && named->data_format) side_modes[i] = named;
    }
  }
  const std::optional<std::string>* contents[2] = {&request.left_content, &request.right_content};
  // Paths as the request came in: a property list without text is read from them, shown or not.
  const std::optional<std::string>* paths[2] = {&sources.left_path, &sources.right_path};
  // Declared before the inputs so that bytes read from disk outlive the inputs made from them.
  std::string bytes[2];
  comparison::data::DataInput inputs[2];
  for (std::size_t i = 0; i < 2; ++i) {
    if (*contents[i]) {
      inputs[i] = comparison::data::DataInput::text(**contents[i]);
      continue;
    }
    // Only a mode whose row has side_bytes can do without text. JSON without text is therefore
    // refused even if both paths are known.
    if (side_modes[i]->side_bytes == nullptr || !*paths[i])
      return std::unexpected(export_failed(std::string(PATCH_NEEDS_TEXT)));
    auto read = side_modes[i]->side_bytes(**paths[i], i == 0 ? "left" : "right");
    if (!read) return std::unexpected(read.error());
    bytes[i] = std::move(*read);
    inputs[i] = comparison::data::DataInput::bytes(bytes[i]);
  }
  domain::StructuredCompareOptions structured;
  // Options that are missing or cannot be read leave the defaults in force and do not fail the
  // patch.
  if (const Value* member = request.options.is_object() ? request.options.get("structured") : nullptr) {
    if (auto read = domain::read_structured_compare_options(*member)) structured = std::move(*read);
  }
  // Both dereferences rely on the check of mode at the top and on the loop above, which accepts
  // only modes that have a data format.
  const comparison::data::FormatPair formats{*side_modes[0]->data_format, *side_modes[1]->data_format};
  auto patch = comparison::json_patch::generate_inputs(formats, inputs[0], inputs[1], structured, std::nullopt, kind);
  if (!patch) return std::unexpected(patch.error());
  return std::move(patch->text);
}

// ---- option items

std::string shortest_number(double value) {
  // to_chars without a precision writes the fewest digits that read back as the same double, so
  // 0.25 gives "0.25" and 3.0 gives "3". Fixed notation avoids exponents but can grow long: the
  // largest double has 309 digits before the point, hence the roomy buffer.
  char digits[400];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed).ptr;
  return std::string(digits, end);
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// The line about hidden files is always present, since either setting shapes the result; the other
// lines appear only when their option is set.
std::vector<std::string> folder_items(const comparison::folder::FolderCompareOptions& options) {
  std::vector<std::string> items;
  if (!options.ignore_patterns.empty()) items.push_back(fmt::format("Names ignored: {}", joined(options.ignore_patterns)));
  // The setting has an effect worth stating only if there is at least one pattern to apply.
  if (options.apply_patterns_inside_archives && (!options.ignore_patterns.empty() || !options.include_patterns.empty()))
    items.emplace_back("Ignore and include patterns applied inside archives");
  items.emplace_back(options.include_hidden ? "Hidden files included" : "Hidden files left out");
  if (options.respect_gitignore) items.emplace_back(".gitignore rules respected");
  if (options.compare_permissions) items.emplace_back("Permissions compared");
  if (!options.search.empty()) items.push_back(fmt::format("Search: {}", options.search));
  if (!options.status_filters.empty()) items.push_back(fmt::format("Showing: {}", joined(options.status_filters)));
  return items;
}

std::vector<std::string> data_items(const ExportRequest& request) {
  domain::StructuredCompareOptions structured;
  if (const Value* member = request.options.is_object() ? request.options.get("structured") : nullptr) {
    if (auto read = domain::read_structured_compare_options(*member)) structured = std::move(*read);
  }
  std::vector<std::string> items;
  for (const std::string& path : structured.ignore_paths) items.push_back(fmt::format("Ignored: {}", path));
  for (const std::string& path : structured.unordered_array_paths)
    items.push_back(fmt::format("Items compared in any order: {}", path));
  for (const auto& [path, key] : structured.array_key_paths) items.push_back(fmt::format("Items of {} matched by {}", path, key));
  for (const std::string& path : structured.ignore_case_paths) items.push_back(fmt::format("Letter case ignored: {}", path));
  // Zero means that no tolerance is set, so it gets no line.
  if (structured.numeric_tolerance > 0)
    items.push_back(
        fmt::format("Numbers within {} of each other compared as equal", shortest_number(structured.numeric_tolerance)));
  // A tolerance may also come from the text options. It is looked up only if the structured
  // options gave none, so the header never states two. The other lines start with "Ignored",
  // "Items" or "Letter case" and cannot be mistaken for it.
  if (std::ranges::none_of(items, [](const std::string& item) { return item.starts_with(NUMBERS_WITHIN); })) {
    // Copying the tolerance alone into fresh options keeps settings such as ignore_case out of a
    // data report; the prefix test then drops any other line that text_option_items returns.
    domain::TextCompareOptions tolerance_only;
    tolerance_only.number_tolerance = text_options(request).number_tolerance;
    for (std::string& item : report::text_option_items(tolerance_only, std::nullopt))
      if (item.starts_with(NUMBERS_WITHIN)) items.push_back(std::move(item));
  }
  return items;
}

// Expects a request that has been through prepare and masks nothing itself. Format names are
// compared exactly, so a different letter case ends in the error at the bottom.
std::expected<std::string, AppError> render_prepared(const ExportRequest& request, const ReportSources& sources) {
  const std::string& format = request.format;
  if (format == "csv") return csv_report(request);
  if (format == "json") return json_report(request);
  if (format == "markdown") return markdown_report(request);
  if (format == "html" || format == "htmlTable") {
    // One budget serves one page: html_page passes the same object on by reference, so whatever is
    // drawn there draws on a common allowance.
    report::TokenBudget budget;
    if (format == "htmlTable") return table_report(request, report_option_items(request), style(request));
    return html_page(request, sources, budget);
  }
  if (format == "unified" || format == "patch") return unified_patch(request, sources);
  if (format == "jsonPatch") return data_patch(request, sources, comparison::json_patch::PatchFormat::JsonPatch);
  if (format == "mergePatch") return data_patch(request, sources, comparison::json_patch::PatchFormat::MergePatch);
  return std::unexpected(export_failed(fmt::format(UNSUPPORTED_FORMAT, format)));
}

}  // namespace

// An empty optional means that the request is not a folder patch and the caller has to use render.
// Otherwise the inner expected holds the patch or the reason why there is none.
std::optional<std::expected<patch::generate::FolderPatch, AppError>> folder_patch_report(const ExportRequest& request,
                                                                                       const ReportSources& sources) {
  const Mode* mode = mode_of_request(request);
  if ((request.format != "unified" && request.format != "patch") || mode == nullptr ||
      mode->kind != domain::SourceFormat::Folder)
    return std::nullopt;
  // For each side the caller's path wins and the request's fills the gap, the same rule as in
  // render.
  const std::optional<std::string>& left = sources.left_path ? sources.left_path : request.left_path;
  const std::optional<std::string>& right = sources.right_path ? sources.right_path : request.right_path;
  if (!left || !right) return std::unexpected(export_failed(std::string(FOLDER_PATCH_NEEDS_PATHS)));
  return patch::generate::folder_patch_of(*left, request.left_name, *right, request.right_name, folder_options(request),
                                          std::nullopt);
}

std::expected<std::string, AppError> render(const ExportRequest& request) { return render(request, ReportSources{}); }

// Preparing changes the request, so a const one is copied first.
std::expected<std::string, AppError> render(const ExportRequest& request, const ReportSources& sources) {
  return render(ExportRequest(request), sources);
}

// Works on the caller's object: afterwards its texts may be masked, its paths cleared and some
// differences removed.
std::expected<std::string, AppError> render(ExportRequest&& request, const ReportSources& sources) {
  // The paths as the request came in, read by folder pages and property lists even when not shown.
  ReportSources own = sources;
  if (!own.left_path) own.left_path = request.left_path;
  if (!own.right_path) own.right_path = request.right_path;
  prepare(request);
  return render_prepared(request, own);
}

report::ReportStyle style(const ExportRequest& request) {
  report::ReportStyle look;
  look.context = request.context;
  look.unified = request.unified_layout();
  look.dark = request.dark_theme();
  look.blue_yellow = request.blue_yellow_colors();
  return look;
}

domain::TextCompareOptions text_options(const ExportRequest& request) {
  const Value* member = request.options.is_object() ? request.options.get("text") : nullptr;
  if (member == nullptr) return {};
  // The reason for a failed read is dropped, so options that cannot be read never stop a report.
  auto read = domain::read_text_compare_options(*member);
  return read ? std::move(*read) : domain::TextCompareOptions{};
}

comparison::folder::FolderCompareOptions folder_options(const ExportRequest& request) {
  const Value* member = request.options.is_object() ? request.options.get("folder") : nullptr;
  if (member == nullptr) return {};
  auto read = comparison::folder::read_folder_compare_options(*member);
  return read ? std::move(*read) : comparison::folder::FolderCompareOptions{};
}

// The first test that fits decides: modes with lines list text options, modes with entries list
// folder options, and remaining modes with a data format list structured ones. A mode such as
// "sqlite" fits none and gets an empty list.
std::vector<std::string> report_option_items(const ExportRequest& request) {
  const Mode* mode = mode_of_request(request);
  if (mode == nullptr) return {};
  if (mode->shows_lines) {
    const domain::TextCompareOptions options = text_options(request);
    // The optional returned by language_of is a temporary that lives until the end of this
    // statement, long enough for the view because the items are strings of their own.
    return report::text_option_items(options, view(language_of(options, request)));
  }
  if (mode->result == ResultKind::Entries) return folder_items(folder_options(request));
  if (mode->data_format) return data_items(request);
  return {};
}

std::string mode_label(std::string_view mode) {
  const Mode* row = report_mode(mode);
  return row != nullptr ? std::string(row->report_label) : std::string(mode);
}

// A mode without a registry row counts as having no lines.
bool shows_lines(std::string_view mode) {
  const Mode* row = report_mode(mode);
  return row != nullptr && row->shows_lines;
}

}  // namespace quorvel::export_
