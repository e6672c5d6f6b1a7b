/*
 * Finds entity declarations by searching for their opening mark, not by parsing the whole grammar,
 * and prices what their references would expand to. The declaration text is cut into pieces at
 * each mark, and a piece yields a name and, where the value is plain quoted text, its replacement.
 * References are tallied separately and the two are joined by name in the estimate. The tally's
 * keys are views into the counted text, which must outlive it.
 */
#include "formats/xml/entities.hpp"

#include <limits>

#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::xml {

namespace {

// No space is required after the mark, so a piece can begin with a percent sign or a closing
// bracket.
constexpr std::string_view declaration_mark = "<!ENTITY";

// The text from `pos` on without leading Unicode whitespace.
std::size_t skip_white_space(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    // Decoding advances a copy, so the position returned is the start of the first character that
    // is not white space.
    std::size_t next = pos;
    if (!encodings::is_unicode_white_space(encodings::next_code_point(text, next))) break;
    pos = next;
  }
  return pos;
}

std::size_t name_end(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (encodings::is_unicode_white_space(encodings::next_code_point(text, next))) break;
    pos = next;
  }
  return pos;
}

// The name is kept even when the value cannot be read, so that a later reference can be told apart
// from one to an undeclared entity.
std::optional<EntityDeclaration> declaration(std::string_view piece) {
  auto pos = skip_white_space(piece, 0);
  if (pos >= piece.size() || piece[pos] == '%') return std::nullopt;
  const auto end = name_end(piece, pos);
  if (end == pos) return std::nullopt;
  EntityDeclaration entity{std::string(piece.substr(pos, end - pos)), std::nullopt};
  pos = skip_white_space(piece, end);
  if (pos < piece.size() && (piece[pos] == '"' || piece[pos] == '\'')) {
    // The closing quote must match the opening one and lie in the same piece; "it's" is read
    // whole.
    const auto close = piece.find(piece[pos], pos + 1);
    if (close != std::string_view::npos) {
      const auto value = piece.substr(pos + 1, close - pos - 1);
      // Without these characters a replacement needs no further expansion, which lets the estimate
      // be a plain product.
      if (value.find_first_of("<&%") == std::string_view::npos) entity.replacement = std::string(value);
    }
  }
  return entity;
}

}  // namespace

std::vector<EntityDeclaration> entity_declarations(std::string_view doctype) {
  // A local copy, which is why names and replacements are returned as strings of their own.
  const auto text = encodings::lossy_utf8(doctype);
  std::vector<EntityDeclaration> out;
  auto start = text.find(declaration_mark);
  while (start != std::string::npos) {
    const auto piece_begin = start + declaration_mark.size();
    const auto next = text.find(declaration_mark, piece_begin);
    const auto piece = std::string_view(text).substr(
        piece_begin, (next == std::string::npos ? text.size() : next) - piece_begin);
    if (auto entity = declaration(piece)) out.push_back(std::move(*entity));
    start = next;
  }
  return out;
}

// A reference "&name;" with a name that holds neither "&" nor ";" begins at the last "&" before
// its ";": one pass over the text finds every one, and no two overlap.
ReferenceCounts::ReferenceCounts(std::string_view text) {
  std::size_t last_ampersand = std::string_view::npos;
  for (std::size_t p = 0; p < text.size(); ++p) {
    const char c = text[p];
    if (c == '&') {
      last_ampersand = p;
    } else if (c == ';' && last_ampersand != std::string_view::npos) {
      ++counts_[text.substr(last_ampersand + 1, p - last_ampersand - 1)];
      // Forgetting the ampersand makes "&a;b;" count a once and nothing for the second semicolon.
      last_ampersand = std::string_view::npos;
    }
  }
}

// A name holding "&" or ";" cannot be referenced at all: the tokenizer ends reference names there.
std::uint64_t ReferenceCounts::count(std::string_view name) const {
  if (name.find_first_of("&;") != std::string_view::npos) return 0;
  const auto found = counts_.find(name);
  return found == counts_.end() ? 0 : found->second;
}

std::uint64_t expansion_estimate(const std::vector<EntityDeclaration>& declarations, const ReferenceCounts& counts) {
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t sum = 0;
  for (const auto& entity : declarations) {
    if (!entity.replacement) continue;
    const std::uint64_t n = counts.count(entity.name);
    const std::uint64_t length = entity.replacement->size();
    // Dividing instead of multiplying detects overflow before it happens; the length test avoids a
    // division by zero.
    const std::uint64_t bytes = (length != 0 && n > most / length) ? most : n * length;
    sum = bytes > most - sum ? most : sum + bytes;
  }
  return sum;
}

}  // namespace quorvel::comparison::xml
