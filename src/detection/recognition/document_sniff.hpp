#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvel::detection {

// The document format a file's content shows: "pdf", "rtf", "docx", "pptx", "xlsb", "xlsx",
// "numbers", "odt", "ods", "odp", "xls", or for other compound files "encrypted" (an encrypted
// Office package) or "ole". None for any other content and for a file that cannot be read; it
// never fails. Reads at most 1,024 bytes, plus a ZIP central directory (and at most 128 bytes of
// its mimetype entry) or a compound file's directory.
std::optional<std::string_view> sniff_document_format(const std::filesystem::path& path);

}  // namespace quorvel::detection
