#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/domain/line_difference.hpp"
#include "formats/domain/text_comparison_result.hpp"
#include "base/errors/app_error.hpp"

// Differences of two PDF texts named by page, and the inline preview of a PDF side.
namespace quorvel::comparison::document {

inline constexpr std::uint64_t pdf_preview_limit = 20'971'520;
inline constexpr std::string_view pdf_preview_note = "PDF page preview is limited to 20 MB; extracted text is still compared";

// A PDF small enough to preview. The data URL is made only when asked for: the command line never
// asks, and a 20 MB file would otherwise be read and encoded for nothing.
class PdfPreview {
 public:
  explicit PdfPreview(std::filesystem::path path) : path_(std::move(path)) {}
  // "data:application/pdf;base64,…" of the whole file.
  std::expected<std::string, errors::AppError> data_url() const;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// None for a side that is not a PDF, and for a PDF over the limit (with the note appended).
std::expected<std::optional<PdfPreview>, errors::AppError> pdf_preview(const std::filesystem::path& path,
                                                                       std::string_view format_label,
                                                                       std::vector<std::string>& notes);

// The 1-based line of the text on which each page begins.
std::vector<std::size_t> page_line_starts(std::string_view text, const std::vector<std::size_t>& page_offsets);

void remove_blank_pdf_differences(domain::TextComparisonResult& result);

std::set<std::size_t> whole_changed_pages(const std::vector<domain::LineDifference>& differences, std::string_view text,
                                          const std::vector<std::size_t>& starts, domain::LineChangeType kind);
std::vector<std::size_t> pages_without_text(std::string_view text, const std::vector<std::size_t>& starts);

// Renames the differences to page locations, adds the pages without text that one side has more
// of, and gives the page-count note when the counts differ.
std::optional<std::string> name_pdf_pages(domain::TextComparisonResult& result, const std::vector<std::size_t>& left_starts,
                                          const std::vector<std::size_t>& right_starts, std::string_view left_text,
                                          std::string_view right_text);

}  // namespace quorvel::comparison::document
