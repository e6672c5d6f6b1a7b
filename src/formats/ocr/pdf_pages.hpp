#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/ocr/services.hpp"

namespace quorvel::comparison::ocr {

// The text recognized on each listed page (0-based positions, ascending) of a PDF: one entry per
// position, none for a page not recognized; the whole list none only when the cancel check answered
// true before a page was drawn. Pages are remembered for the process and stored under the user's
// home, so each is recognized once.
std::optional<std::vector<std::optional<std::string>>> pdf_pages(const std::filesystem::path& path,
                                                                 const std::vector<std::size_t>& positions,
                                                                 const std::function<bool()>& cancelled);
std::optional<std::vector<std::optional<std::string>>> pdf_pages(const std::filesystem::path& path,
                                                                 const std::vector<std::size_t>& positions,
                                                                 const std::function<bool()>& cancelled,
                                                                 const Services& services);

}  // namespace quorvel::comparison::ocr
