#pragma once

#include <expected>

#include "base/errors/app_error.hpp"
#include "core/export/report_settings.hpp"
#include "core/export/reported_comparison.hpp"
#include "face/report_render/report_rendering.hpp"
#include "formats/domain/export_request.hpp"

namespace quorvel::export_ {

// The report file of one finished comparison: the report path checked against both sources, the
// format against the kind of comparison, then the request rendered and written. Nothing is
// written when a check fails. A failure to render or write names the report path.
std::expected<void, errors::AppError> write_command_line_report(const ReportedComparison& comparison,
                                                                const ReportSettings& settings);
// The same, taking the comparison's texts and differences over instead of copying them.
std::expected<void, errors::AppError> write_command_line_report(ReportedComparison&& comparison,
                                                                const ReportSettings& settings);

// Whether the report reads the comparison's differences: the HTML page of two texts compared
// line by line draws everything from the texts, so a caller may leave them out (they are costly
// to build for large texts).
bool reads_differences(const ReportedComparison& comparison, const ReportSettings& settings);

// The request a comparison and the settings make (the checks aside).
domain::ExportRequest report_request(const ReportedComparison& comparison, const ReportSettings& settings);
domain::ExportRequest report_request(ReportedComparison&& comparison, const ReportSettings& settings);

// Renders a request and writes it to its path (the Word format by its own writer).
std::expected<void, errors::AppError> generate(const domain::ExportRequest& request);
std::expected<void, errors::AppError> generate(domain::ExportRequest&& request, const ReportSources& sources);

}  // namespace quorvel::export_
