#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "formats/pdf/pdf_text.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::document {

// The tail of the salvage note, dropped again when the file had no PDF header.
inline constexpr std::string_view PAGE_PREVIEWS_TAIL = "; page previews remain available";

// Why the extractor gave no text: the pre-check refused the file, a fault was caught, or the
// extractor's error as its display text.
struct PrecheckRefused {};
struct FaultCaught {};
using PdfFailure = std::variant<PrecheckRefused, FaultCaught, std::string>;

// The note for the failure and the strings shown between BT and ET in the raw file.
std::expected<ExtractedText, errors::AppError> salvage_pdf_text(const std::filesystem::path& path,
                                                               std::optional<std::size_t> page_limit,
                                                               const PdfFailure& failure);

// The literal strings shown between BT and ET in raw bytes, one line each.
std::string salvaged_strings(std::string_view bytes);

}  // namespace quorvel::comparison::document
