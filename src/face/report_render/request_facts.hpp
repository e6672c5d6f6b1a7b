#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/errors/app_error.hpp"
#include "face/report_render/report_style.hpp"
#include "formats/domain/export_request.hpp"

namespace quorvel::comparison::registry {
struct Mode;
}

namespace quorvel::export_ {

// A report that could not be made or written, and why.
errors::AppError export_failed(std::string detail);

// Why a JSON Patch or merge patch ("JSON Patch", "JSON Merge Patch") cannot be made of a comparison
// with this label.
std::string patch_needs_data(std::string_view patch_kind, std::string_view compared_label);

// Whether a text is the sheet text workbooks are compared in (it begins with "[sheet=").
bool is_sheet_text(std::string_view text) noexcept;

// The row of the mode a report names, or none for a name no row gives.
const comparison::registry::Mode* report_mode(std::string_view name) noexcept;

// Whether the request is of two workbooks compared as documents.
bool is_spreadsheet_request(const domain::ExportRequest& request) noexcept;

// The header of a request's HTML page, with these option items.
report::PageHeader page_header(const domain::ExportRequest& request, std::vector<std::string> option_items);

// " in N rows" after the difference count of a CSV comparison whose count is of cells, not rows.
std::string count_qualifier(const domain::ExportRequest& request);

}  // namespace quorvel::export_
