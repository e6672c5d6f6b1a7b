#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::comparison::ocr {

// The text recognised on each listed page (0-based positions, ascending) of a PDF, or none when
// the cancel check answered true. This build has no text recognition: every page reads as
// nothing and nothing is stored.
std::optional<std::vector<std::optional<std::string>>> pdf_pages(const std::filesystem::path& path,
                                                                 const std::vector<std::size_t>& positions,
                                                                 const std::function<bool()>& cancelled);

}  // namespace quorvel::comparison::ocr
