/*
 * Takes a finished comparison to a report file. The report path is checked against both sources
 * and the format against the mode, then report_request gathers what the report needs and generate
 * picks one of three ways to the bytes: a folder patch, the Word writer or the general renderer.
 * Errors travel back as values, and both checks come before the writing. The overloads that take a
 * const comparison or request copy it and call the moving ones.
 */
#include "face/report_render/command_line_report.hpp"

#include <fmt/format.h>

#include "base/document/format_table.hpp"
#include "base/encodings/utf8.hpp"
#include "core/export/report_paths.hpp"
#include "detection/recognition/language.hpp"
#include "detection/recognition/path_format.hpp"
#include "dispatch/registry/modes.hpp"
#include "engines/redline/docx.hpp"
#include "face/report_render/report_file.hpp"
#include "face/report_render/request_facts.hpp"

namespace quorvel::export_ {

namespace {

// A Word report is a Word document: its format's name is the document table's.
bool is_word_report(std::string_view format) {
  using comparison::document::DocumentFormat;
  return format == comparison::document::format_name(DocumentFormat::Docx);
}

using comparison::registry::Mode;
using errors::AppError;

constexpr auto WRITES_OVER_SOURCE = "The report would write over the {} file {}; choose another path for the report";
constexpr auto WRITES_INTO_SOURCE =
    "The report would write into the {} folder {}, which it compares; choose a path outside it";
constexpr auto REPORT_NEEDS = "A {} report needs {}; this is a comparison of type {}";
constexpr std::string_view SPREADSHEET_TYPE = "spreadsheet";

// For messages and the request: bytes that are not valid UTF-8 get replaced, so the result may no
// longer name the file on disk.
std::string shown(const std::string& path) { return encodings::lossy_utf8(path); }

std::expected<void, AppError> path_safety(const ReportedComparison& comparison, const ReportSettings& settings) {
  const std::filesystem::path report(settings.path);
  // The pairs hold pointers, so the paths are not copied; `side` is the word the message uses.
  for (const auto& [side, path] : {std::pair{"left", &comparison.left_path}, std::pair{"right", &comparison.right_path}}) {
    if (same_existing_file(report, *path)) return std::unexpected(AppError::native(fmt::format(WRITES_OVER_SOURCE, side, shown(*path))));
    if (inside_folder(report, *path)) return std::unexpected(AppError::native(fmt::format(WRITES_INTO_SOURCE, side, shown(*path))));
  }
  return {};
}

// The mode as reports name it: text is plainText, env environmentFile, api apiSchema, http
// httpResponse; any other name as it is.
std::string canonical_report_mode(const std::string& mode) {
  // An unknown mode gives a null row and keeps its own name, so later messages can still show it.
  const Mode* row = comparison::registry::find_report_mode(mode);
  return row != nullptr ? std::string(row->app_name) : mode;
}

// One side with sheet text is enough, and a side without content does not count.
bool spreadsheet_comparison(const Mode* mode, const ReportedComparison& comparison) {
  if (mode == nullptr || mode->kind != domain::SourceFormat::Document) return false;
  return (comparison.left_content && is_sheet_text(*comparison.left_content)) ||
         (comparison.right_content && is_sheet_text(*comparison.right_content));
}

std::expected<void, AppError> format_fit(const std::string& format, const std::string& canonical, const Mode* mode,
                                         const ReportedComparison& comparison) {
  // A spreadsheet comparison runs under a document mode. It is told apart here so that messages
  // call it a spreadsheet and the formats that need lines do not accept it as a document.
  const bool sheets = spreadsheet_comparison(mode, comparison);
  const std::string compared = sheets ? std::string(SPREADSHEET_TYPE) : mode_label(canonical);
  // Both data patches are settled in this block: a mode with a data format passes, and an unknown
  // mode or another kind is refused.
  if (format == "jsonPatch" || format == "mergePatch") {
    if (mode != nullptr && mode->data_format) return {};
    return std::unexpected(
        export_failed(patch_needs_data(format == "jsonPatch" ? "JSON Patch" : "JSON Merge Patch", mode_label(canonical))));
  }
  const bool lines = mode != nullptr && mode->shows_lines && !sheets;
  // A patch also fits a folder mode that can make one, whereas the Word report below needs lines.
  if (format == "unified" && !(lines || (mode != nullptr && mode->folder_patch)))
    return std::unexpected(export_failed(fmt::format(REPORT_NEEDS, "patch", "a text, document, or folder comparison", compared)));
  if (is_word_report(format) && !lines)
    return std::unexpected(export_failed(fmt::format(REPORT_NEEDS, "Word", "a text or document comparison", compared)));
  if (format == "csv" && (mode == nullptr || mode->result != comparison::registry::ResultKind::Table))
    return std::unexpected(export_failed(fmt::format(REPORT_NEEDS, "CSV", "a CSV comparison", compared)));
  // A format that none of the checks names, such as "html", passes for every mode.
  return {};
}

// The data format name of a side as detection finds it; none when it is no data format.
std::optional<std::string> data_format_name(const std::string& path, const std::optional<std::string>& content) {
  // With content at hand, detection looks at the path and the text; without it, the path alone
  // decides.
  const std::optional<domain::SourceFormat> kind =
      content ? std::optional(detection::detect_path_and_language(path, *content).first) : detection::detect_path_format(path);
  if (!kind) return std::nullopt;
  const Mode& own = comparison::registry::mode_of(*kind);
  // When the row found is of another kind, its name would be that of a different format, so the
  // side counts as having none.
  if (!own.data_format || own.kind != *kind) return std::nullopt;
  return std::string(own.name);
}

}  // namespace

bool reads_differences(const ReportedComparison& comparison, const ReportSettings& settings) {
  const Mode* mode = comparison::registry::find_report_mode(comparison.mode);
  // All of these must hold for the page to do without the differences. If either text is missing,
  // the page cannot be drawn from the texts, and the answer is that differences are read.
  const bool text_page = settings.format == "html" && mode != nullptr && mode->shows_lines &&
                         mode->kind == domain::SourceFormat::Text && comparison.left_content && comparison.right_content;
  return !text_page;
}

domain::ExportRequest report_request(const ReportedComparison& comparison, const ReportSettings& settings) {
  return report_request(ReportedComparison(comparison), settings);
}

// Moves the two contents and the differences out of the comparison and copies the rest, so its
// mode, names and paths stay usable for the caller afterwards.
domain::ExportRequest report_request(ReportedComparison&& comparison, const ReportSettings& settings) {
  const Mode* mode = comparison::registry::find_report_mode(comparison.mode);
  domain::ExportRequest request;
  request.context = comparison.context;
  request.format = settings.format;
  request.path = shown(settings.path);
  request.left_name = comparison.left_name;
  request.right_name = comparison.right_name;
  request.comparison_mode = canonical_report_mode(comparison.mode);
  // An unknown mode has no row to say which secrets its texts may hold, so it gets None.
  request.secrets = mode != nullptr ? mode->secrets : domain::SecretTexts::None;
  // Warnings are put before the plain notes, with a prefix that keeps them apart once both are in
  // one list.
  for (const std::string& warning : comparison.warnings) request.notes.push_back("Warning: " + warning);
  request.notes.insert(request.notes.end(), comparison.notes.begin(), comparison.notes.end());
  request.left_content = std::move(comparison.left_content);
  request.right_content = std::move(comparison.right_content);
  request.layout = settings.layout;
  request.left_path = shown(comparison.left_path);
  request.right_path = shown(comparison.right_path);
  request.language = comparison.language;
  request.theme = settings.dark_theme ? "dark" : "light";
  request.colors = settings.blue_yellow ? "blueYellow" : "redGreen";
  if (mode != nullptr && mode->data_format) {
    // Reads the contents from the request, because those of the comparison were moved out above.
    auto left = data_format_name(comparison.left_path, request.left_content);
    auto right = data_format_name(comparison.right_path, request.right_content);
    // Set when both formats are known and differ; two sides of the same format, or one that is not
    // recognized, leave it unset.
    if (left && right && *left != *right) request.side_formats = std::pair{std::move(*left), std::move(*right)};
  }
  request.options = domain::export_options(comparison.text_options, comparison.structured_options, comparison.respect_gitignore);
  request.differences = std::move(comparison.differences);
  request.summary = comparison.summary;
  // No setting is consulted here, so a report of any mode asks for the redaction.
  request.redact_environment_values = true;
  request.show_paths = settings.show_paths;
  return request;
}

std::expected<void, AppError> write_command_line_report(const ReportedComparison& comparison,
                                                        const ReportSettings& settings) {
  return write_command_line_report(ReportedComparison(comparison), settings);
}

std::expected<void, AppError> write_command_line_report(ReportedComparison&& comparison,
                                                        const ReportSettings& settings) {
  if (auto safe = path_safety(comparison, settings); !safe) return safe;
  const std::string canonical = canonical_report_mode(comparison.mode);
  // The lookup uses the canonical name while report_request uses the comparison's own, so
  // find_report_mode must lead both names to the same row.
  const Mode* mode = comparison::registry::find_report_mode(canonical);
  if (auto fits = format_fit(settings.format, canonical, mode, comparison); !fits) return fits;
  ReportSources sources;
  // Filled before the comparison is handed over. report_request takes the contents and differences
  // out of it but leaves the paths in place.
  sources.alignment = comparison.alignment;
  sources.left_path = comparison.left_path;
  sources.right_path = comparison.right_path;
  // The path as it was given, not the lossy form that the request carries.
  sources.report_path = settings.path;
  auto generated = generate(report_request(std::move(comparison), settings), sources);
  // Export failures get the report path put in front; errors of other kinds go back unchanged.
  if (!generated && generated.error().kind() == AppError::Kind::ExportFailed)
    return std::unexpected(export_failed(fmt::format("{}: {}", shown(settings.path), generated.error().text())));
  return generated;
}

std::expected<void, AppError> generate(const domain::ExportRequest& request) {
  return generate(domain::ExportRequest(request), ReportSources{});
}

std::expected<void, AppError> generate(domain::ExportRequest&& request, const ReportSources& sources) {
  // The path from the sources comes first, since the request's own may have lost bytes on its way
  // to UTF-8. It is worked out before the request is moved into render below.
  const std::filesystem::path path = sources.report_path ? std::filesystem::path(*sources.report_path)
                                                         : std::filesystem::path(request.path);
  // An empty result means that the request calls for no folder patch, and the other ways are
  // tried. Otherwise it holds either an error or a header and a body, which are passed to the file
  // writer separately rather than joined.
  if (auto folder_patch = folder_patch_report(request, sources)) {
    if (!*folder_patch) return std::unexpected(std::move(folder_patch->error()));
    return write_report_file(path, (*folder_patch)->header, &(*folder_patch)->body);
  }
  // The Word writer reads the request in place, while render takes it over, so the request must
  // not be used after this line.
  auto bytes = is_word_report(request.format) ? redline::docx(request) : render(std::move(request), sources);
  if (!bytes) return std::unexpected(bytes.error());
  return write_report_file(path, *bytes);
}

}  // namespace quorvel::export_
