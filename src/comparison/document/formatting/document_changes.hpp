#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel::comparison::document::formatting {

// Which changes of two text documents are listed and counted: all of them, only changed text,
// or only formatting changes.
enum class DocumentChanges : std::uint8_t { All, Text, Formatting };

// "all", "text" or "formatting", exactly; nothing for any other text.
constexpr std::optional<DocumentChanges> parse_document_changes(std::string_view text) noexcept {
  if (text == "all") return DocumentChanges::All;
  if (text == "text") return DocumentChanges::Text;
  if (text == "formatting") return DocumentChanges::Formatting;
  return std::nullopt;
}

}  // namespace quorvel::comparison::document::formatting
