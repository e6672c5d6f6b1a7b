#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel::comparison::document {

// One side of a document comparison as a reader extracted it.
struct ExtractedDocument {
  // The comparable text, lines joined by line feeds, without a final one.
  std::string text;
  // What the file was read as, in capitals (PDF, DOCX, DOCM, ...), "RTF", "DOC", or "Text".
  std::string format_label;
  // Sentences about what was read or left out.
  std::vector<std::string> notes;
  // Byte offsets of the page starts in the text (PDF only).
  std::vector<std::size_t> page_starts;
  // A page limit stopped the reading before the last page (PDF only).
  bool pages_truncated = false;
};

}  // namespace quorvel::comparison::document
