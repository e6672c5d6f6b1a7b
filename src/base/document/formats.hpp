#pragma once

#include <string>
#include <string_view>

#include "base/document/format_table.hpp"

// Document formats by their canonical lower-case extension ("docx", "odt", "pdf", ...), and the
// small predicates over format labels that the readers and the document comparison share, all
// read off the table of formats.
namespace quorvel::comparison::document {

// Folds template and macro variants of a lower-case extension into their format (docm, dotx and
// dotm are docx; ott is odt; ...); any other extension comes back unchanged. Case-sensitive.
inline std::string_view document_format(std::string_view extension) noexcept {
  const DocumentFormatRow* row = document_format_of_extension(extension);
  return row ? row->name : extension;
}

// A format named in a sentence: "a Word document", "an OpenDocument text", ...; "an older
// Microsoft Office file" for any other (ole, encrypted).
inline std::string_view document_format_name(std::string_view format) noexcept {
  const DocumentFormatRow* row = find_document_format(format);
  return row ? row->label : "an older Microsoft Office file";
}

// A format label folded: ASCII lower case, then `document_format`.
inline std::string folded_label(std::string_view label) {
  std::string lower(label);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::string(document_format(lower));
}

// The row of a format label once folded; none for "text" and any other label.
inline const DocumentFormatRow* label_format(std::string_view label) { return find_document_format(folded_label(label)); }

// The label names a presentation: pptx or odp once folded.
inline bool is_presentation_kind(std::string_view label) {
  const DocumentFormatRow* row = label_format(label);
  return row && row->layout == ProseLayout::Presentation;
}

// The label names a Word package kind: docx once folded.
inline bool is_word_kind(std::string_view label) {
  const DocumentFormatRow* row = label_format(label);
  return row && row->format == DocumentFormat::Docx;
}

}  // namespace quorvel::comparison::document
