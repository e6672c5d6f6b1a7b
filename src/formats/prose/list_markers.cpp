/*
 * Finds where a list marker such as "1.", "(a)" or a bullet ends at the start of a line, and works
 * out which markers to take off a text by comparing it with another. Both texts go through
 * marker_sources, which tries the forms of marker in a fixed order. From the other text
 * list_markers_to_strip learns which items stand there bulleted, numbered or plain, and it gives
 * one byte count per line. Those counts fit strip_line_starts, which cuts the lines and moves a
 * set of offsets to match; text and counts must therefore belong together, line for line.
 */
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "formats/prose/internal/pieces.hpp"
#include "formats/prose/prose.hpp"
#include "base/encodings/unicode_properties.hpp"

namespace quorvel::comparison::document::prose {
namespace {

using namespace internal;

// An empty text is no number, which lets bare_number turn down a lone "+" once the sign is
// removed.
bool all_ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Accepts one to three digits, a single ASCII letter, or up to five letters out of c, i, l, v and
// x in either case. The letters are not checked for order. "12", "b" and "xiv" pass; "1234" and
// "ab" do not.
bool is_numbering(std::string_view form) {
  const std::size_t chars = char_count(form);
  if (chars < 1 || chars > 5) return false;
  if (form.size() <= 3 && all_ascii_digits(form)) return true;
  if (form.size() == 1 && is_ascii_letter(static_cast<unsigned char>(form[0]))) return true;
  for (const char c : form) {
    switch (c | 0x20) {
      case 'c': case 'i': case 'l': case 'v': case 'x': break;
      default: return false;
    }
  }
  return true;
}

bool is_marker_word(std::string_view word) {
  if (is_one_char(word)) {
    const char32_t c = first_char(word);
    if (!encodings::is_alphanumeric(c) || c == 'o') return true;
  }
  if (word.ends_with('.') && is_numbering(word.substr(0, word.size() - 1))) return true;
  if (word.ends_with(')') && is_numbering(word.substr(0, word.size() - 1))) return true;
  if (word.size() >= 2 && word.starts_with('(') && word.ends_with(')') && is_numbering(word.substr(1, word.size() - 2)))
    return true;
  if (word.size() <= 8 && word.find_first_not_of("0123456789.") == std::string_view::npos &&
      word.find_first_of("0123456789") != std::string_view::npos) {
    // Dots at the end do not count towards the dotted form: "1.2." leaves "1.2" and passes, while
    // "2024." leaves "2024" and fails, so a sentence that opens with a year is not taken for a
    // list item.
    std::string_view stem = word;
    while (stem.ends_with('.')) stem.remove_suffix(1);
    if (stem.find('.') != std::string_view::npos) return true;
  }
  return false;
}

// The text before the first white-space character and the offset of that character; none when
// the line holds no white space.
std::optional<std::size_t> first_white_space(std::string_view line) {
  for (std::size_t pos = 0; pos < line.size();) {
    // Reading the character moves pos past it, so its start is kept for the answer.
    const std::size_t at = pos;
    if (encodings::is_unicode_white_space(encodings::next_code_point(line, pos))) return at;
  }
  return std::nullopt;
}

// A number of one to three bytes before a space at offset 1 to 3, with text after it.
std::optional<std::uint32_t> bare_number(std::string_view line) {
  // The limit of three bytes includes a leading "+", and it keeps the value at 999 or less, so the
  // sum below cannot overflow. "12 items" gives 12; "2024 items" gives none.
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || space > 3) return std::nullopt;
  if (encodings::trim_unicode_white_space(line.substr(space + 1)).empty()) return std::nullopt;
  std::string_view number = line.substr(0, space);
  if (number.starts_with('+')) number.remove_prefix(1);
  if (!all_ascii_digits(number)) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : number) value = value * 10 + static_cast<std::uint32_t>(c - '0');
  return value;
}

// Takes off outer brackets and dots so that "(a)", "a)" and "a." compare equal. Inner dots stay:
// "1.2." becomes "1.2".
std::string_view marker_value(std::string_view marker) {
  marker = encodings::trim_unicode_white_space(marker);
  const std::size_t start = marker.find_first_not_of("().");
  if (start == std::string_view::npos) return {};
  const std::size_t end = marker.find_last_not_of("().");
  return marker.substr(start, end - start + 1);
}

// The first four words serve as the key by which an item is recognised in both texts, so this
// number must agree with the one used for the text's own items in list_markers_to_strip.
std::string item_words(std::string_view line, std::size_t marker_end) {
  return opening(words_of(line.substr(marker_end)), 4);
}

}  // namespace

// The result is the offset of the item's text, so the white space after the marker counts as part
// of it: "1.  First" gives 4. A line that starts with white space, or has nothing after its first
// word, gives none.
std::optional<std::size_t> list_marker_end(std::string_view line) {
  const auto space = first_white_space(line);
  if (!space || *space == 0) return std::nullopt;
  std::size_t pos = *space;
  std::optional<std::size_t> end;
  while (pos < line.size()) {
    const std::size_t at = pos;
    if (!encodings::is_unicode_white_space(encodings::next_code_point(line, pos))) {
      end = at;
      break;
    }
  }
  if (!end) return std::nullopt;
  if (!is_marker_word(line.substr(0, *space))) return std::nullopt;
  return end;
}

// Handles a marker with no space after it: "1.First" gives 2 and "10.Next" gives 3. The capital is
// required because "3.5" and "e.g." have the same shape otherwise.
std::optional<std::size_t> glued_list_marker_end(std::string_view line) {
  // The punctuation follows at most three characters of ASCII.
  const std::size_t punct = line.substr(0, 4).find_first_of(".)");
  if (punct == std::string_view::npos || punct == 0) return std::nullopt;
  const std::string_view before = line.substr(0, punct);
  const bool numbered = before.size() <= 3 && all_ascii_digits(before);
  const bool lettered = before.size() == 1 && is_ascii_letter(static_cast<unsigned char>(before[0]));
  if (!numbered && !lettered) return std::nullopt;
  if (punct + 1 >= line.size()) return std::nullopt;
  if (!encodings::is_uppercase(first_char(line.substr(punct + 1)))) return std::nullopt;
  return punct + 1;
}

// Accepts fewer forms than list_marker_end: "B. Text", "iv. Text" and "(1) Text" are turned down.
// join_pdf_lines starts a new line on a yes, so a looser rule would split more paragraphs.
bool starts_list_item(std::string_view line) {
  const auto space = first_white_space(line);
  if (!space || *space == 0) return false;
  const std::string_view word = line.substr(0, *space);
  if (word == "*" || word == "+" || word == "-") return true;
  if (is_one_char(word)) {
    const char32_t c = first_char(word);
    switch (c) {
      case 0x2022: case 0x25E6: case 0x25AA: case 0x2023: case 0x25CF: case 0x25CB: case 0x25A0: case 0x2013: case 0x2014:
        return true;
      default: break;
    }
    if (c >= 0xF000 && c <= 0xF0FF) return true;
  }
  if (word.ends_with('.') || word.ends_with(')')) {
    const std::string_view before = word.substr(0, word.size() - 1);
    if (before.size() >= 1 && before.size() <= 3 && all_ascii_digits(before)) return true;
    if (before.size() == 1 && before[0] >= 'a' && before[0] <= 'z') return true;
  }
  return false;
}

// Differs from is_marker_word on "o", which is alphanumeric and so no bullet here;
// list_markers_to_strip files such a marker among the numbered ones with the value "o".
bool is_bullet(std::string_view text) { return is_one_char(text) && !encodings::is_alphanumeric(first_char(text)); }

bool is_lone_list_marker(std::string_view line) {
  if (line.find(' ') != std::string_view::npos) return false;
  return list_marker_end(std::string(line) + " item").has_value();
}

namespace {

enum class MarkerSource : std::uint8_t { None, Word, Glued, Bare };

std::vector<MarkerSource> marker_sources(const std::vector<std::string_view>& lines,
                                         std::vector<std::optional<std::size_t>>& ends) {
  std::vector<MarkerSource> sources(lines.size(), MarkerSource::None);
  ends.assign(lines.size(), std::nullopt);
  std::vector<std::optional<std::uint32_t>> bare(lines.size());
  // Read for all lines beforehand, since the test below looks at the line after as well as the
  // line before.
  for (std::size_t i = 0; i < lines.size(); ++i) bare[i] = bare_number(lines[i]);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto end = list_marker_end(lines[i])) {
      ends[i] = end;
      sources[i] = MarkerSource::Word;
    } else if (auto glued = glued_list_marker_end(lines[i])) {
      ends[i] = glued;
      sources[i] = MarkerSource::Glued;
    } else if (bare[i]) {
      const std::uint32_t n = *bare[i];
      // A bare number counts as a marker only beside a line with the next or the previous number.
      // "1 Apples" above "2 Pears" marks both, while "12 people came" between plain lines stays
      // text. The test n > 0 keeps the unsigned subtraction from wrapping.
      const bool up = i + 1 < lines.size() && bare[i + 1] && *bare[i + 1] == n + 1;
      const bool down = i > 0 && bare[i - 1] && n > 0 && *bare[i - 1] == n - 1;
      if (up || down) {
        ends[i] = lines[i].find(' ') + 1;
        sources[i] = MarkerSource::Bare;
      }
    }
  }
  return sources;
}

}  // namespace

std::vector<std::optional<std::size_t>> list_markers(const std::vector<std::string_view>& lines) {
  std::vector<std::optional<std::size_t>> ends;
  marker_sources(lines, ends);
  return ends;
}

// Gives for each line of text the number of bytes to cut from its start, with 0 meaning that the
// line stays whole.
std::vector<std::size_t> list_markers_to_strip(std::string_view text, std::string_view other) {
  const auto other_lines = lines_of(other);
  std::unordered_set<std::string> word_starts;
  bool other_lone = false;
  std::unordered_set<std::string> bulleted;
  std::unordered_map<std::string, std::unordered_set<std::string>> numbered;
  std::vector<std::optional<std::size_t>> other_ends;
  marker_sources(other_lines, other_ends);
  for (std::size_t i = 0; i < other_lines.size(); ++i) {
    const std::string_view line = other_lines[i];
    const auto words = words_of(line);
    // Five words cover a marker and the four words of an item key, so the look-ups below can ask
    // for a line with or without its marker.
    for (std::size_t k = 1; k <= 5 && k <= words.size(); ++k) word_starts.insert(opening(words, k));
    other_lone = other_lone || is_lone_list_marker(line);
    if (!other_ends[i]) continue;
    std::string item = item_words(line, *other_ends[i]);
    const std::string_view marker = line.substr(0, *other_ends[i]);
    if (is_bullet(encodings::trim_unicode_white_space(marker))) bulleted.insert(std::move(item));
    else numbered[std::move(item)].insert(std::string(marker_value(marker)));
  }

  const auto lines = lines_of(text);
  std::vector<std::optional<std::size_t>> ends;
  const auto sources = marker_sources(lines, ends);
  std::vector<std::size_t> counts(lines.size(), 0);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (is_lone_list_marker(line) && !other_lone) {
      // One byte more than the line, for a line feed right after it; strip_line_starts lowers the
      // count where the text ends without one.
      counts[i] = line.size() + 1;
      continue;
    }
    if (!ends[i]) continue;
    const std::size_t end = *ends[i];
    const auto items = words_of(line.substr(end));
    const std::size_t k = std::min<std::size_t>(items.size(), 4);
    const std::string item = opening(items, 4);
    // The other text has a line that opens the same way, marker included, so the marker must stay.
    if (word_starts.contains(opening(words_of(line), k + 1))) continue;
    const std::string_view marker = line.substr(0, end);
    const bool bullet = is_bullet(encodings::trim_unicode_white_space(marker));
    const auto numbers = numbered.find(item);
    const bool shown_bulleted = bulleted.contains(item);
    const bool matches = bullet ? shown_bulleted
                                : numbers != numbered.end() && numbers->second.contains(std::string(marker_value(marker)));
    // Where the other text shows the item under a marker, the markers must agree in kind and
    // value. Against "1) Open the box" there, "1. Open the box" loses its 3 bytes and "2. Open the
    // box" keeps them. An item shown there without a marker loses its own.
    if (shown_bulleted || numbers != numbered.end()) counts[i] = matches ? end : 0;
    else counts[i] = word_starts.contains(item) ? end : 0;
  }
  // A run of bare numbers goes whole or not at all.
  for (std::size_t i = 0; i < lines.size();) {
    if (sources[i] != MarkerSource::Bare) {
      ++i;
      continue;
    }
    std::size_t end = i;
    bool any_kept = false;
    for (; end < lines.size() && sources[end] == MarkerSource::Bare; ++end) any_kept = any_kept || counts[end] == 0;
    // One line that keeps its number makes the whole run keep them: counts of 2, 2, 0 become 0, 0,
    // 0.
    if (any_kept)
      for (std::size_t k = i; k < end; ++k) counts[k] = 0;
    i = end;
  }
  return counts;
}

StrippedText strip_line_starts(std::string_view text, const std::vector<std::size_t>& offsets,
                               const std::vector<std::size_t>& counts) {
  StrippedText out;
  if (std::all_of(counts.begin(), counts.end(), [](std::size_t c) { return c == 0; })) {
    out.text = std::string(text);
    out.offsets = offsets;
    return out;
  }
  // Pieces: start offset and bytes removed.
  std::vector<std::size_t> piece_starts;
  std::vector<std::size_t> removed;
  out.text.reserve(text.size());
  std::size_t start = 0;
  std::size_t j = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The piece includes its line feed, so the pieces cover every byte of the text and each offset
    // falls in one of them.
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::size_t length = end - start;
    const std::size_t cut = j < counts.size() ? std::min(counts[j], length) : 0;
    piece_starts.push_back(start);
    removed.push_back(cut);
    out.text.append(text.substr(start + cut, length - cut));
    start = end;
    ++j;
  }
  std::vector<std::size_t> removed_before(removed.size() + 1, 0);
  // Entry k holds the bytes removed ahead of piece k.
  for (std::size_t k = 0; k < removed.size(); ++k) removed_before[k + 1] = removed_before[k] + removed[k];
  out.offsets.reserve(offsets.size());
  for (const std::size_t p : offsets) {
    // An empty text has no pieces to index.
    if (piece_starts.empty()) {
      out.offsets.push_back(p);
      continue;
    }
    const auto after = std::upper_bound(piece_starts.begin(), piece_starts.end(), p);
    const std::size_t piece = after == piece_starts.begin() ? 0 : static_cast<std::size_t>(after - piece_starts.begin()) - 1;
    const std::size_t into = p >= piece_starts[piece] ? p - piece_starts[piece] : 0;
    // For "1. Ab\n2. Cd\n" with 3 cut from both lines, offset 9 lies 3 into the second piece, so 3
    // + 3 bytes are gone and it becomes 3. Offset 7, inside the removed marker, has lost 3 + 1 and
    // also lands on 3, the start of the item's text.
    const std::size_t gone = removed_before[piece] + std::min(removed[piece], into);
    out.offsets.push_back(p >= gone ? p - gone : 0);
  }
  return out;
}

}  // namespace quorvel::comparison::document::prose
