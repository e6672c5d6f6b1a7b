/*
 * Recognises a line that holds the cells of a table row which the other text has as separate
 * consecutive lines. The other text's lines are first indexed by content; each prefix of the line
 * that ends at a space is looked up there, and the lines that follow the match are laid against
 * the rest. Exact matches are tried first, then matches by word count. A split alone does not
 * prove a table, since wrapped prose splits too, so a separate test judges the pieces.
 */
#include <algorithm>
#include <unordered_set>

#include "formats/prose/internal/pieces.hpp"
#include "formats/prose/prose.hpp"
#include "base/encodings/unicode_properties.hpp"

namespace quorvel::comparison::document::prose {
namespace {

using namespace internal;

// Bounds the work, as each space is a prefix to look up.
constexpr std::size_t max_spaces = 400;

std::size_t spaces_in(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')); }

// Exact runs from index m: the line is the other lines m, m+1, ... joined by spaces.
bool exact_run(std::string_view line, std::size_t s, std::size_t m, const std::vector<std::string_view>& other_lines,
               std::vector<std::string_view>& pieces) {
  // The caller has already matched the text before the space at s with line m. For "Name Age City"
  // with s = 4, the next two lines must be "Age" and "City".
  pieces.assign(1, line.substr(0, s));
  std::size_t rest = s + 1;
  if (rest >= line.size()) return true;
  for (std::size_t k = 1;; ++k) {
    if (m + k >= other_lines.size()) return false;
    const std::string_view o = other_lines[m + k];
    // An empty line ends the run, as it would match without moving forward.
    if (o.empty() || o.size() > line.size() - rest || line.compare(rest, o.size(), o) != 0) return false;
    const std::size_t end = rest + o.size();
    // The match must stop at a word's end, so "Age" does not match the start of "Ages".
    if (end != line.size() && line[end] != ' ') return false;
    pieces.push_back(line.substr(rest, o.size()));
    if (end >= line.size() || end + 1 >= line.size()) return true;
    rest = end + 1;
  }
}

// Cuts the line by the other lines' word counts instead of their text, so that a few differing
// cells do not hide a row. "Total 12 15" against "Total", "12", "16" gives three pieces with two
// equal, which is enough.
bool word_run(std::string_view line, const std::vector<std::size_t>& word_starts, const std::vector<std::size_t>& word_ends,
              std::size_t m, const std::vector<std::string_view>& other_lines, std::vector<std::string_view>& pieces) {
  pieces.clear();
  const std::size_t words = word_starts.size();
  std::size_t matches = 0;
  std::size_t w = 0;
  std::size_t j = m;
  while (w < words) {
    if (j >= other_lines.size() || other_lines[j].empty()) return false;
    // Words are counted by single spaces on both sides, so a double space makes an empty word in
    // each and the counts stay comparable.
    const std::size_t c = spaces_in(other_lines[j]);
    if (w + c + 1 > words) return false;
    const std::string_view piece = line.substr(word_starts[w], word_ends[w + c] - word_starts[w]);
    pieces.push_back(piece);
    matches += piece == other_lines[j];
    ++j;
    w += c + 1;
  }
  return pieces.size() >= 3 && 2 * matches >= pieces.size();
}

}  // namespace

// The keys are views, so the text behind the lines must outlive the index. Rising positions are
// what the binary search below relies on.
LineIndex index_lines(const std::vector<std::string_view>& lines) {
  LineIndex index;
  for (std::size_t i = 0; i < lines.size(); ++i) index[lines[i]].push_back(i);
  return index;
}

std::optional<std::vector<std::string_view>> split_into_consecutive(std::string_view line,
                                                                    const std::vector<std::string_view>& other_lines,
                                                                    const LineIndex& positions) {
  // A line the other text has whole needs no splitting. The index must have been built from the
  // same other lines, as its positions are used to read them.
  if (line.empty() || positions.empty() || positions.contains(line)) return std::nullopt;
  std::vector<std::size_t> spaces;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ' ') continue;
    spaces.push_back(i);
    if (spaces.size() > max_spaces) return std::nullopt;
  }
  if (spaces.empty()) return std::nullopt;
  std::vector<std::string_view> pieces;
  std::vector<std::size_t> starts;
  for (const std::size_t s : spaces) {
    const auto found = positions.find(line.substr(0, s));
    if (found == positions.end()) continue;
    const std::vector<std::size_t>& at = found->second;
    if (at.size() <= 16 || s + 1 >= line.size()) {
      for (const std::size_t m : at)
        if (exact_run(line, s, m, other_lines, pieces)) return pieces;
      continue;
    }
    // A line repeated many times: only the indices whose next line begins the rest can succeed.
    // They are found from the other side, through the lines that could follow, when those are
    // fewer; tried in ascending order all the same.
    const std::string_view rest = line.substr(s + 1);
    std::vector<const std::vector<std::size_t>*> followers;
    std::size_t follower_count = 0;
    // Tries each prefix of the rest that ends at a space, and last the whole rest.
    for (std::size_t end = rest.find(' '); true; end = rest.find(' ', end + 1)) {
      const auto next = positions.find(rest.substr(0, end));
      if (next != positions.end()) {
        followers.push_back(&next->second);
        follower_count += next->second.size();
      }
      if (end == std::string_view::npos) break;
    }
    if (follower_count >= at.size()) {
      for (const std::size_t m : at)
        if (exact_run(line, s, m, other_lines, pieces)) return pieces;
      continue;
    }
    starts.clear();
    for (const auto* list : followers)
      for (const std::size_t q : *list)
        if (q > 0 && std::binary_search(at.begin(), at.end(), q - 1)) starts.push_back(q - 1);
    std::sort(starts.begin(), starts.end());
    for (const std::size_t m : starts)
      if (exact_run(line, s, m, other_lines, pieces)) return pieces;
  }
  // Reached only after exact runs failed for every prefix, so an exact split wins over a looser
  // one even when its first piece is longer.
  std::vector<std::size_t> word_starts{0};
  std::vector<std::size_t> word_ends;
  for (const std::size_t s : spaces) {
    word_ends.push_back(s);
    word_starts.push_back(s + 1);
  }
  word_ends.push_back(line.size());
  // A word run depends on its first index alone: one that failed under a shorter prefix fails again.
  std::unordered_set<std::size_t> failed;
  for (const std::size_t s : spaces) {
    const auto found = positions.find(line.substr(0, s));
    if (found == positions.end()) continue;
    for (const std::size_t m : found->second) {
      if (failed.contains(m)) continue;
      if (word_run(line, word_starts, word_ends, m, other_lines, pieces)) return pieces;
      failed.insert(m);
    }
  }
  return std::nullopt;
}

// Tells cells from wrapped prose; any one sign of prose is enough to refuse.
bool is_table_row(const std::vector<std::string_view>& pieces) {
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    const std::string_view a = pieces[i];
    const std::string_view b = pieces[i + 1];
    if (!a.empty() && is_ascii_punctuation(last_char(a))) continue;
    // A piece of over three words without closing punctuation, followed by a lower-case start,
    // reads as a broken sentence: "The committee met again" then "on Monday". A short cell such as
    // "Net" before "of tax" passes.
    if (!b.empty() && encodings::is_lowercase(first_char(b)) && words_of(a).size() > 3) return false;
  }
  std::size_t sentences = 0;
  for (const std::string_view piece : pieces) {
    const char32_t last = last_char(piece);
    if ((last == '.' || last == '!' || last == '?') && words_of(piece).size() >= 5) ++sentences;
  }
  // One full sentence may be a remark in a cell; two of five words or more are taken as prose.
  if (sentences >= 2) return false;
  for (const std::string_view piece : pieces)
    if (char_count(piece) > 60) return false;
  return true;
}

}  // namespace quorvel::comparison::document::prose
