#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/document/document_name.hpp"
#include "base/document/extracted_document.hpp"
#include "base/errors/app_error.hpp"

// One file turned into an extracted document: the reader chosen from the file's name and its
// first bytes, a note when they disagree, and refusals worded for the user.
namespace quorvel::comparison::document {

using CancelCheck = std::function<bool()>;

// Files read whole here hold at most this many bytes.
inline constexpr std::uint64_t READ_CAP = 134'217'728;

// What one reader is handed.
struct ExtractionRequest {
  const std::filesystem::path& path;
  // The format chosen for the file, before folding (docm stays docm).
  std::string_view format;
  // Whether the file's content showed a document format at all.
  bool sniffed = false;
  std::optional<std::size_t> page_limit;
  const std::optional<std::string>& password;
  const CancelCheck& cancelled;
};

using Extractor = std::expected<ExtractedDocument, errors::AppError> (*)(const ExtractionRequest& request);

// The reader of a folded format (docx, pptx, odt, odp, xlsx, ..., pdf, doc, rtf); plain text for
// every other format. Each format's reader is one row of the table behind it.
Extractor extractor_for(std::string_view folded_format);

// The extracted document of one file, or why it cannot be read. The page limit and the password
// go to the PDF reader only.
std::expected<ExtractedDocument, errors::AppError> extract_limited(const std::filesystem::path& path,
                                                                  std::optional<std::size_t> page_limit,
                                                                  const std::optional<std::string>& password,
                                                                  const CancelCheck& cancelled);

// The path's extension, lower-cased; empty when the last component has none.
std::string path_extension(const std::filesystem::path& path);

// The whole file within the read cap.
std::expected<std::string, errors::AppError> read_capped(const std::filesystem::path& path);

// Some line of the text counts as document text: not blank, not a presentation's "[slide]", not
// a workbook's sheet header.
bool has_document_text(std::string_view label, std::string_view text);

}  // namespace quorvel::comparison::document
