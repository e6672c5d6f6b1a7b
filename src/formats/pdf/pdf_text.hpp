#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/app_error.hpp"

namespace quorvel::comparison::document {

// The text of one extracted document with where its pages begin.
struct ExtractedText {
  std::string text;
  std::string format;
  std::vector<std::string> notes;
  // Byte offsets of the pages in `text`: the first 0, non-decreasing; an empty page shares the
  // next page's offset.
  std::vector<std::size_t> page_offsets;
  bool pages_left_out = false;
};

using CancelCheck = std::function<bool()>;

// Reads a PDF and extracts its text; what the extractor cannot read is salvaged with a note.
std::expected<ExtractedText, errors::AppError> extract_pdf_cancellable(const std::filesystem::path& path,
                                                                      std::optional<std::size_t> page_limit,
                                                                      const std::optional<std::string>& password,
                                                                      const CancelCheck& cancelled);

// The extraction over bytes already read; the path names the document and is salvaged from.
std::expected<ExtractedText, errors::AppError> extract_pdf_bytes(const std::filesystem::path& path,
                                                                std::string_view bytes,
                                                                std::optional<std::size_t> page_limit,
                                                                const std::optional<std::string>& password,
                                                                const CancelCheck& cancelled);

// Whether bytes without a PDF header still look like a PDF's objects or text operators.
bool has_pdf_structure(std::string_view bytes);

// Whether "%PDF-" stands wholly within the first 1,024 bytes.
bool has_pdf_header(std::string_view bytes);

std::string no_pdf_text_warning(const std::filesystem::path& path);
std::string recognized_pages_note(const std::filesystem::path& path, const std::vector<std::size_t>& pages,
                                  std::size_t page_count);

// What a file named .pdf that is none is: "a PNG image", "a program", "an archive", "not a PDF".
std::string read_pdf_header_kind(std::string_view bytes);

// Whether the predictor parameters in the raw bytes stay within what the extractor reads safely.
bool pdf_precheck_passes(std::string_view bytes);

// One page's text without leading blank lines, repeated copies and trailing white space.
std::string tidy_page_text(std::string text);

struct JoinedPages {
  std::string text;
  std::vector<std::size_t> offsets;
};
JoinedPages join_pages(const std::vector<std::string>& pages);

}  // namespace quorvel::comparison::document
