#include "engines/text/normalisation.hpp"

#include <array>
#include <optional>
#include <vector>

#include "engines/text/character_tables.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/white_space.hpp"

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
    const std::optional<char32_t> before = k > 0 ? std::optional(characters[k - 1].code_point) : std::nullopt;
    const std::optional<char32_t> after =
        k + 1 < characters.size() ? std::optional(characters[k + 1].code_point) : std::nullopt;
    if (is_punctuation(c) && !number_punctuation(before, c, after)) {
      removed = true;
      continue;
    }
    const bool space = is_unicode_white_space(c);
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

// How the whitespace pass treats each byte: ASCII written as it is (or lowered), ASCII
// whitespace, or the first or a later byte of a character beyond ASCII.
enum class ByteKind : unsigned char { ascii, ascii_space, beyond_ascii };

constexpr std::array<ByteKind, 256> byte_kinds = [] {
  std::array<ByteKind, 256> kinds{};
  for (std::size_t b = 0; b < kinds.size(); ++b)
    kinds[b] = b >= 0x80                         ? ByteKind::beyond_ascii
               : b == ' ' || (b >= 0x09 && b <= 0x0D) ? ByteKind::ascii_space
                                                      : ByteKind::ascii;
  return kinds;
}();

// Every byte as it is, and with ASCII capitals lowered.
constexpr std::array<char, 256> bytes_as_they_are = [] {
  std::array<char, 256> bytes{};
  for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>(b);
  return bytes;
}();
constexpr std::array<char, 256> ascii_capitals_lowered = [] {
  std::array<char, 256> bytes = bytes_as_they_are;
  for (std::size_t b = 'A'; b <= 'Z'; ++b) bytes[b] = static_cast<char>(b - 'A' + 'a');
  return bytes;
}();

// Appends the text without its whitespace, or with each run of whitespace as one space and none
// at either end, ASCII letters lowered on the way when asked. Written into room made beforehand
// (the result is never longer), a run of ASCII other than whitespace at a time. Returns whether a
// character beyond ASCII was written.
bool append_spaced(std::string_view text, bool keep_single_spaces, bool lower_ascii, std::string& out) {
  bool beyond_ascii = false;
  const std::size_t begin = out.size();
  const char* const mapped = lower_ascii ? ascii_capitals_lowered.data() : bytes_as_they_are.data();
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  out.resize_and_overwrite(begin + size, [&](char* data, std::size_t) {
    char* const first = data + begin;
    char* write = first;
    bool gap = false;
    std::size_t pos = 0;
    while (pos < size) {
      const ByteKind kind = byte_kinds[bytes[pos]];
      if (kind == ByteKind::ascii_space) {
        gap = true;
        ++pos;
        continue;
      }
      std::size_t length = 1;
      if (kind == ByteKind::beyond_ascii) {
        const encodings::CharacterAt c = character_at(text, pos);
        length = c.length;
        if (is_unicode_white_space(c.code_point)) {
          gap = true;
          pos += length;
          continue;
        }
        beyond_ascii = true;
      }
      if (gap && keep_single_spaces && write != first) *write++ = ' ';
      gap = false;
      if (kind == ByteKind::beyond_ascii) {
        for (std::size_t k = 0; k < length; ++k) *write++ = static_cast<char>(bytes[pos + k]);
        pos += length;
        continue;
      }
      do {
        *write++ = mapped[bytes[pos++]];
      } while (pos < size && byte_kinds[bytes[pos]] == ByteKind::ascii);
    }
    return begin + static_cast<std::size_t>(write - first);
  });
  return beyond_ascii;
}

// Lowers the end of `out` from `begin` on: ASCII in place, anything else by the full mapping.
void lower_from(std::string& out, std::size_t begin) {
  for (std::size_t i = begin; i < out.size(); ++i) {
    char& c = out[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      std::string lowered = encodings::unicode_lowercase(out.substr(begin));
      out.resize(begin);
      out += lowered;
      return;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

}  // namespace

std::string transform(std::string_view line, const domain::TextCompareOptions& options) {
  std::string out;
  transform_into(line, options, out);
  return out;
}

void transform_into(std::string_view line, const domain::TextCompareOptions& options, std::string& out) {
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
      changed = std::move(*plain);
      current = changed;
    }
  }
  if (options.trim_whitespace) current = encodings::trim(current);
  const std::size_t begin = out.size();
  if (options.ignore_all_whitespace || options.ignore_whitespace) {
    const bool beyond_ascii = append_spaced(current, !options.ignore_all_whitespace, options.ignore_case, out);
    if (options.ignore_case && beyond_ascii) lower_from(out, begin);
  } else {
    out.append(current);
    if (options.ignore_case) lower_from(out, begin);
  }
}

}  // namespace quorvel::comparison::text
