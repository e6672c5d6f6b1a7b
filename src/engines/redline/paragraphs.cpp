/*
 * Cuts text into paragraphs and a pair of paragraphs into tokens, then diffs the two token lists.
 * One token kind is chosen for both sides, code points if either side holds an unspaced script and
 * runs of space or non-space otherwise, so the lists can be compared. Every piece is a view into
 * the caller's text, which has to outlive the lists and any TokenComparison. The match count and
 * similarity are worked out from the stored lists and operations at each call.
 */
#include "engines/redline/paragraphs.hpp"

#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "core/sequence_diff/patience_diff.hpp"

namespace quorvel::redline {

namespace {

bool written_without_spaces(char32_t c) noexcept {
  return (c >= 0x0E00 && c <= 0x0E7F) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

bool holds_unspaced_script(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The ranges start at U+0E00, so a one-byte character can be stepped over without decoding.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    // Decoding moves pos past the sequence; the loop has no other step for multibyte text.
    if (written_without_spaces(encodings::next_multibyte_code_point(text, pos))) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string_view> paragraphs(std::string_view text) {
  std::vector<std::string_view> out;
  // Only one line feed goes: "a\n\n" still yields "a" and an empty paragraph, while "\n" alone
  // yields none.
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.empty()) return out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    out.push_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

bool is_blank(std::string_view text) noexcept { return encodings::trim_unicode_white_space(text).empty(); }

bool compared_by_characters(std::string_view left, std::string_view right) noexcept {
  return holds_unspaced_script(left) || holds_unspaced_script(right);
}

std::vector<std::string_view> word_tokens(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t pos = 0;
  bool in_space = false;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const bool space = encodings::is_unicode_white_space(encodings::next_code_point(text, pos));
    // in_space is a guess until the first code point is read; at != start stops a leading space
    // from pushing an empty token.
    if (at != start && space != in_space) {
      out.push_back(text.substr(start, at - start));
      start = at;
    }
    in_space = space;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::vector<std::string_view> character_tokens(std::string_view text) {
  std::vector<std::string_view> out;
  // A code point takes at least one byte, so the byte count is an upper bound and the list never
  // regrows.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    encodings::next_code_point(text, pos);
    out.push_back(text.substr(at, pos - at));
  }
  return out;
}

std::size_t TokenComparison::matched() const noexcept { return comparison::sequence_diff::equal_count(operations); }

float TokenComparison::similarity() const noexcept {
  const std::size_t all = left.size() + right.size();
  // Two empty lists would otherwise divide zero by zero and give NaN.
  if (all == 0) return 0.0F;
  // A matched token stands in both lists, hence the doubling: "The cat sat" and "A dog ran" have 5
  // tokens each and share 2 spaces, so 4 / 10 = 0.4.
  return static_cast<float>(2 * matched()) / static_cast<float>(all);
}

TokenComparison tokens(std::string_view left, std::string_view right) {
  TokenComparison out;
  if (compared_by_characters(left, right)) {
    out.left = character_tokens(left);
    out.right = character_tokens(right);
  } else {
    out.left = word_tokens(left);
    out.right = word_tokens(right);
  }
  out.operations = comparison::sequence_diff::bounded_diff(std::span<const std::string_view>(out.left),
                                                           std::span<const std::string_view>(out.right));
  return out;
}

}  // namespace quorvel::redline
