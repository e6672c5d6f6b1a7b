/*
 * Builds the form of a line that gets compared, with the differences the options ignore taken out.
 * The steps run in a fixed order: typography, punctuation, trimming, whitespace, then letter case.
 * Each works on the result of the one before, so the order decides the outcome when several
 * options are on. The first two steps may return nothing, and the text then passes on uncopied.
 */
#include "comparison/text/normalisation.hpp"

#include <optional>
#include <vector>

#include "comparison/text/character_tables.hpp"
#include "encodings/text_scan.hpp"
#include "encodings/unicode_properties.hpp"
#include "encodings/white_space.hpp"

namespace quorvel::comparison::text {
namespace {

using encodings::character_at;
using encodings::is_unicode_white_space;

// Punctuation marks left out, except those that belong to numbers; a single space on each side of
// a removed mark is not doubled, and a removed mark leaves no space at either end. Nothing when
// the text has no punctuation mark at all.
std::optional<std::string> without_punctuation(std::string_view text) {
  struct Character {
    char32_t code_point;
    std::size_t offset;
    std::size_t length;
  };
  // The characters are decoded up front because judging a mark needs the character after it as
  // well as the one before.
  std::vector<Character> characters;
  bool any = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const encodings::CharacterAt c = character_at(text, pos);
    characters.push_back({c.code_point, pos, c.length});
    any = any || is_punctuation(c.code_point);
    pos += c.length;
  }
  if (!any) return std::nullopt;

  std::string out;
  out.reserve(text.size());
  std::size_t last_space_length = 0;  // of the whitespace character that ends `out`, if one does
  bool removed = false;
  for (std::size_t k = 0; k < characters.size(); ++k) {
    const char32_t c = characters[k].code_point;
    // Neighbours come from the input, not from `out`, so a mark is judged by what stood beside it
    // even when that neighbour was itself left out.
    const std::optional<char32_t> before = k > 0 ? std::optional(characters[k - 1].code_point) : std::nullopt;
    const std::optional<char32_t> after =
        k + 1 < characters.size() ? std::optional(characters[k + 1].code_point) : std::nullopt;
    if (is_punctuation(c) && !number_punctuation(before, c, after)) {
      removed = true;
      continue;
    }
    const bool space = is_unicode_white_space(c);
    // "a , b" with the comma removed already ends in a space here, so the second space is dropped
    // and the result is "a b". In "a, b" nothing precedes the mark but "a", so its one space is
    // kept.
    if (space && removed && (out.empty() || last_space_length > 0)) {
      removed = false;
      continue;
    }
    if (!space) removed = false;
    out.append(text.substr(characters[k].offset, characters[k].length));
    last_space_length = space ? characters[k].length : 0;
  }
  if (removed && last_space_length > 0) out.resize(out.size() - last_space_length);
  return out;
}

std::string without_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const encodings::CharacterAt c = character_at(text, pos);
    if (!is_unicode_white_space(c.code_point)) out.append(text.substr(pos, c.length));
    pos += c.length;
  }
  return out;
}

// Runs of whitespace as one space, none at either end.
std::string single_spaced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    // In UTF-8 a byte below 0x80 is a whole character, so ASCII skips the decoder.
    const encodings::CharacterAt c = byte < 0x80 ? encodings::CharacterAt{byte, 1} : character_at(text, pos);
    if (is_unicode_white_space(c.code_point)) {
      gap = true;
    } else {
      // The space is written when the next visible character arrives, so whitespace at the end is
      // never written: " a \t b " gives "a b".
      if (gap && !out.empty()) out.push_back(' ');
      gap = false;
      out.append(text.data() + pos, c.length);
    }
    pos += c.length;
  }
  return out;
}

}  // namespace

std::string transform(std::string_view line, const domain::TextCompareOptions& options) {
  std::string changed;
  std::string_view current = line;
  if (options.ignore_typography) {
    if (auto plain = without_typography(current)) {
      changed = std::move(*plain);
      current = changed;
    }
  }
  if (options.ignore_punctuation) {
    if (auto plain = without_punctuation(current)) {
      // `current` may be a view of `changed`, so the new text is built separately before it
      // replaces the old, and the view must then be pointed at it again.
      changed = std::move(*plain);
      current = changed;
    }
  }
  if (options.trim_whitespace) current = encodings::trim(current);
  std::string out;
  // Removing all whitespace wins when both whitespace options are set.
  if (options.ignore_all_whitespace)
    out = without_white_space(current);
  else if (options.ignore_whitespace)
    out = single_spaced(current);
  else
    out = std::string(current);
  if (options.ignore_case) out = encodings::unicode_lowercase(std::move(out));
  return out;
}

}  // namespace quorvel::comparison::text
