/*
 * Looks up the text of quoted keys and writes a document back with some values replaced.
 * Replacements are only noted at first; the text read is never changed, and write splices them in
 * by their spans.
 */
#include "formats/toml/document.hpp"

#include <algorithm>

namespace quorvel::comparison::toml {

// The index comes from the member's address, so a copy of a member will not do. The binary search
// needs decoded_keys_ in member order.
std::string_view Document::quoted_key(const Member& member, std::string_view written) const noexcept {
  const auto index = static_cast<std::uint32_t>(&member - members_.data());
  const auto found = std::lower_bound(decoded_keys_.begin(), decoded_keys_.end(), index,
                                      [](const DecodedKey& key, std::uint32_t at) { return key.member < at; });
  if (found != decoded_keys_.end() && found->member == index) return piece(found->text);
  return written.substr(1, written.size() - 2);
}

void Document::replace_value(ItemId id, std::string text) {
  for (auto& [replaced, replacement] : replacements_) {
    if (replaced == id) {
      replacement = std::move(text);
      return;
    }
  }
  replacements_.emplace_back(id, std::move(text));
}

std::string Document::write() const {
  if (replacements_.empty()) return std::string(text_);
  std::vector<std::pair<Span, std::string_view>> edits;
  edits.reserve(replacements_.size());
  for (const auto& [id, replacement] : replacements_) edits.emplace_back(items_[id].span, replacement);
  // Outer values first, so that a value inside a replaced one is passed over.
  std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) {
    return a.first.begin != b.first.begin ? a.first.begin < b.first.begin : a.first.end > b.first.end;
  });
  std::string out;
  out.reserve(text_.size());
  std::size_t at = 0;
  for (const auto& [span, replacement] : edits) {
    // With an array at 4 to 20 replaced, "at" is 20, so a replaced element at 6 is skipped.
    if (span.begin < at) continue;
    out.append(text_.substr(at, span.begin - at));
    out.append(replacement);
    at = span.end;
  }
  out.append(text_.substr(at));
  return out;
}

}  // namespace quorvel::comparison::toml
