#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/app_error.hpp"

namespace quorvel::file_io {
class File;
}

namespace quorvel::comparison::document::word97 {

// The most text units of a document that are compared.
inline constexpr std::size_t text_unit_limit = 67'108'864;

// The text of a Word 97 document's main story, and whether any of it was left out.
struct Extracted {
  std::string text;      // lines joined with line feeds, link lines last
  bool file_cut = false;  // the file is larger than the compound-file reader reads
  bool text_cut = false;  // the story is longer than `text_unit_limit`
};

// "The document could not be read; it may be damaged".
errors::AppError unreadable();
// The sentence for a document whose encrypted flag is set.
errors::AppError password_protected();

// Reads the main document text of an open .doc file.
std::expected<Extracted, errors::AppError> extract(const file_io::File& file);
// The same from the file's bytes (at most the compound-file limit; `file_cut` is passed through).
std::expected<Extracted, errors::AppError> extract_bytes(std::string bytes, bool file_cut = false);

// The file is a compound file listing a stream named exactly "WordDocument".
bool is_word_document(const file_io::File& file);

// The lines to compare from the raw story text (UTF-8): Word's control characters turned into
// lines, field instructions dropped, white space collapsed, empty lines dropped, then one
// "[link] " line for each HYPERLINK field (`hyperlink_target`, beside the Office reader).
std::string readable_text(std::string_view raw);

// The notes a comparison carries for what `extract` left out of the named document.
std::vector<std::string> notes_for(const Extracted& extracted, std::string_view name);

}  // namespace quorvel::comparison::document::word97
