/*
 * Gathers what a report's page header needs from an export request and builds the related error
 * texts. The header takes names, paths, summary and notes over unchanged, while its mode label and
 * count qualifier depend on the registry row looked up by the request's mode name. A name without
 * a row is no error: it gives no spreadsheet label and no qualifier.
 */
#include "face/report_render/request_facts.hpp"

#include <fmt/format.h>

#include "dispatch/registry/modes.hpp"
#include "face/report_render/report_rendering.hpp"

namespace quorvel::export_ {

namespace {

constexpr std::string_view SHEET_MARKER = "[sheet=";
constexpr std::string_view SPREADSHEET_LABEL = "Spreadsheet";
constexpr auto PATCH_NEEDS_DATA =
    "A {} needs a JSON, YAML, TOML, INI, or property list comparison; this is a comparison of type {}";

}  // namespace

errors::AppError export_failed(std::string detail) {
  return errors::AppError::with_text(errors::AppError::Kind::ExportFailed, std::move(detail));
}

std::string patch_needs_data(std::string_view patch_kind, std::string_view compared_label) {
  return fmt::format(PATCH_NEEDS_DATA, patch_kind, compared_label);
}

bool is_sheet_text(std::string_view text) noexcept { return text.starts_with(SHEET_MARKER); }

const comparison::registry::Mode* report_mode(std::string_view name) noexcept {
  return comparison::registry::find_report_mode(name);
}

bool is_spreadsheet_request(const domain::ExportRequest& request) noexcept {
  const comparison::registry::Mode* mode = report_mode(request.comparison_mode);
  // The kind is checked before the contents, so text that merely begins with the marker in another
  // mode keeps that mode's label.
  if (mode == nullptr || mode->kind != domain::SourceFormat::Document) return false;
  return (request.left_content && is_sheet_text(*request.left_content)) ||
         (request.right_content && is_sheet_text(*request.right_content));
}

std::string count_qualifier(const domain::ExportRequest& request) {
  const comparison::registry::Mode* mode = report_mode(request.comparison_mode);
  const value::Array* differences = request.differences.if_array();
  if (mode == nullptr || mode->result != comparison::registry::ResultKind::Table || differences == nullptr) return {};
  const std::size_t rows = differences->size();
  // The qualifier appears only when rows and differences are counted differently: 5 rows with a
  // total of 12 give " in 5 rows", 1 row with a total of 3 gives " in 1 row", and 5 rows with a
  // total of 5 give nothing.
  if (rows == 0 || rows == request.summary.total) return {};
  return fmt::format(" in {} row{}", rows, rows == 1 ? "" : "s");
}

report::PageHeader page_header(const domain::ExportRequest& request, std::vector<std::string> option_items) {
  report::PageHeader header;
  header.left_name = request.left_name;
  header.right_name = request.right_name;
  header.left_path = request.left_path;
  header.right_path = request.right_path;
  header.mode_label =
      is_spreadsheet_request(request) ? std::string(SPREADSHEET_LABEL) : mode_label(request.comparison_mode);
  header.summary = request.summary;
  header.notes = request.notes;
  header.option_items = std::move(option_items);
  header.count_qualifier = count_qualifier(request);
  return header;
}

}  // namespace quorvel::export_
