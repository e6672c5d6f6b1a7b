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

// The member a listed difference of a document comparison that compared formatting carries,
// and its value: "text" for a changed text, "formatting" for a formatting change.
inline constexpr std::string_view DOCUMENT_CHANGE_MEMBER = "documentChange";
constexpr std::string_view document_change_mark(bool formatting) noexcept { return formatting ? "formatting" : "text"; }

}  // namespace quorvel::comparison::document::formatting
