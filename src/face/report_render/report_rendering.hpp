#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/app_error.hpp"
#include "engines/folder/folder_compare_options.hpp"
#include "face/patch_writers/folder_patch.hpp"
#include "face/report_render/report_style.hpp"
#include "formats/domain/export_request.hpp"
#include "formats/domain/text_options.hpp"

namespace quorvel::comparison::text {
struct KeptAlignment;
}

namespace quorvel::export_ {

// What a report may take from the caller besides its request: the comparison's own alignment of
// the two texts, and the paths as the user wrote them where the request holds them as text
// (invalid UTF-8 replaced) or drops them.
struct ReportSources {
  const comparison::text::KeptAlignment* alignment = nullptr;
  std::optional<std::string> left_path;
  std::optional<std::string> right_path;
  std::optional<std::string> report_path;
};

// The bytes of a report in the request's format (every format but the Word document), or why
// there are none. Reads no file but the sources a folder page embeds and property lists without
// text; writes nothing.
std::expected<std::string, errors::AppError> render(const domain::ExportRequest& request);
std::expected<std::string, errors::AppError> render(const domain::ExportRequest& request, const ReportSources& sources);
// The same, preparing the request where it lies instead of a copy.
std::expected<std::string, errors::AppError> render(domain::ExportRequest&& request, const ReportSources& sources);

// The patch report of a folder comparison, which is written as it waits, part in a temporary file,
// rather than as one text; none for any other request.
std::optional<std::expected<patch::generate::FolderPatch, errors::AppError>> folder_patch_report(
    const domain::ExportRequest& request, const ReportSources& sources);

// The look the request asks for.
report::ReportStyle style(const domain::ExportRequest& request);
// The request's text options, the default ones when it has none that read.
domain::TextCompareOptions text_options(const domain::ExportRequest& request);
// The request's folder options, the default ones when it has none that read.
comparison::folder::FolderCompareOptions folder_options(const domain::ExportRequest& request);
// The options in force, worded for a report's header, by mode.
std::vector<std::string> report_option_items(const domain::ExportRequest& request);

// The label reports give a mode, by its canonical name or the name reports give it ("plainText");
// any other text as it is.
std::string mode_label(std::string_view mode);
// Whether a mode's results are lines of the two texts (text and documents).
bool shows_lines(std::string_view mode);

// The HTML page listing every difference as a table row, with both texts in full beside it.
std::string table_report(const domain::ExportRequest& request, const std::vector<std::string>& option_items,
                         const report::ReportStyle& style);

}  // namespace quorvel::export_
