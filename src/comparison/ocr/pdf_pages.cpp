/*
 * Gives one empty entry per requested page position without opening the PDF, or none once
 * cancelled.
 */
#include "comparison/ocr/pdf_pages.hpp"

namespace quorvel::comparison::ocr {

std::optional<std::vector<std::optional<std::string>>> pdf_pages(const std::filesystem::path&,
                                                                 const std::vector<std::size_t>& positions,
                                                                 const std::function<bool()>& cancelled) {
  std::vector<std::optional<std::string>> texts;
  texts.reserve(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    // An unset function means the call cannot be cancelled; otherwise it is asked before each
    // page.
    if (cancelled && cancelled()) return std::nullopt;
    texts.emplace_back();
  }
  return texts;
}

}  // namespace quorvel::comparison::ocr
