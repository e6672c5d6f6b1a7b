/*
 * Finds the lines that run along the tops and bottoms of pages, such as titles and page numbers,
 * so that they can be taken out before two texts are compared. A line is reduced to a key in which
 * each run of digits becomes one mark, so "Page 3" and "Page 4" count as the same line. The search
 * gathers keys from the first and last three non-blank lines of each page, then weighs how many
 * pages show a key against how the other text uses it. Removal looks at the same edge lines with
 * the same tidying, so a key found by the search matches again there.
 */
#include <algorithm>
#include <array>

#include "formats/prose/internal/marks.hpp"
#include "formats/prose/internal/pieces.hpp"
#include "formats/prose/prose.hpp"
#include "base/encodings/unicode_properties.hpp"

namespace quorvel::comparison::document::prose {
namespace {

using namespace internal;

// Compared with whole space-separated pieces of a running key, so an entry must be lower case and
// hold no space or digit; otherwise it could not match.
constexpr std::array<std::string_view, 15> page_words = {"p.",   "s.",    "of",   "de",    "di",     "av",     "von",   "sur",
                                                         "page", "pag.",  "sida", "pages", "seite",  "pagina", "p\u00e1gina"};

// The '#' is here because a key carries it in place of a number: "(#)" and "#/#" pass as single
// pieces.
bool is_page_piece_char(char32_t c) {
  switch (c) {
    case '#': case '(': case ')': case '-': case '/': case '[': case ']': case '|': case 0x2013: case 0x2014: return true;
    default: return false;
  }
}

// Reads the first run of ASCII digits, so "Page 3 of 10" gives 3. A line without digits gives
// none.
std::optional<std::uint64_t> first_number(std::string_view line) {
  const std::size_t start = line.find_first_of("0123456789");
  if (start == std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = start; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(line[i] - '0');
    // Tested before multiplying, so the value cannot wrap: 18446744073709551615 is still read, one
    // more gives none.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The page is an index among all pages, blank ones included, so that a printed number can be set
// against the true distance between pages.
struct Occurrence {
  std::size_t page;
  std::optional<std::uint64_t> number;
};
// The text is the line as first met; the occurrences are in page order with at most one for a
// page, so their count is a count of pages.
struct Candidate {
  std::string text;
  std::vector<Occurrence> occurrences;
};


}  // namespace

// Two lines are the same running line when their keys are equal. "Page 12 of 30" becomes "page #
// of #".
std::string running_key(std::string_view line) {
  const std::string tidied = tidy_line(line);
  std::string_view rest = tidied;
  if (const auto end = list_marker_end(tidied)) {
    const std::string_view marker = encodings::trim_unicode_white_space(rest.substr(0, *end));
    // A bullet is dropped so that a line matches with or without it. A marker holding a digit
    // stays, since it may be the page number itself.
    if (marker.find_first_of("0123456789") == std::string_view::npos) rest.remove_prefix(*end);
  }
  const std::string lower = encodings::unicode_lowercase(std::string(rest));
  std::string key;
  key.reserve(lower.size());
  bool started = false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    const char c = lower[i];
    if (c == ' ' && !started) continue;
    started = true;
    if (c >= '0' && c <= '9') {
      // Only the first digit of a run writes the mark, so 9 and 10 give the same key.
      if (i == 0 || lower[i - 1] < '0' || lower[i - 1] > '9') key += '#';
      continue;
    }
    key += c;
  }
  return key;
}

// True when the key holds one or two marks and nothing but page words and page punctuation around
// them: "page # of #" passes, "chapter # " fails on its first piece. Three marks, as in a full
// date, fail at once.
bool is_page_number_key(std::string_view key) {
  const auto hashes = std::count(key.begin(), key.end(), '#');
  if (hashes != 1 && hashes != 2) return false;
  std::size_t from = 0;
  while (true) {
    const std::size_t space = key.find(' ', from);
    const std::string_view piece = key.substr(from, space == std::string_view::npos ? std::string_view::npos : space - from);
    bool fits = piece.empty() || std::find(page_words.begin(), page_words.end(), piece) != page_words.end();
    if (!fits) {
      fits = true;
      for (std::size_t pos = 0; pos < piece.size() && fits;) fits = is_page_piece_char(encodings::next_code_point(piece, pos));
    }
    if (!fits) return false;
    if (space == std::string_view::npos) return true;
    from = space + 1;
  }
}

// Without offsets the whole text is one page. The first start is forced to 0 so that text before
// the first offset belongs to the first page.
std::vector<std::size_t> page_starts(const std::vector<std::size_t>& page_offsets) {
  if (page_offsets.empty()) return {0};
  std::vector<std::size_t> starts = page_offsets;
  starts[0] = 0;
  return starts;
}

std::string_view page_text(std::string_view text, const std::vector<std::size_t>& starts, std::size_t i) {
  const std::size_t start = starts[i];
  const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
  if (end < start || !on_char_boundary(text, start) || !on_char_boundary(text, end)) return {};
  return text.substr(start, end - start);
}

// Gives the tidied lines of a page, blank ones as none, less the edge lines whose key is in the
// set. Without keys nothing is removed, which is how the search reads its pages.
std::vector<std::optional<std::string>> page_lines_without(std::string_view page, const KeySet& keys) {
  std::vector<std::optional<std::string>> entries;
  // Positions of the non-blank entries, so that blank lines do not use up the three places at
  // either edge.
  std::vector<std::size_t> texts;
  for (const std::string_view line : lines_of(page)) {
    std::string tidied = tidy_line(without_letter_spacing(line));
    if (tidied.empty()) {
      entries.emplace_back();
      continue;
    }
    texts.push_back(entries.size());
    entries.emplace_back(std::move(tidied));
  }
  if (keys.empty()) return entries;
  std::vector<bool> removed(entries.size(), false);
  for (std::size_t k = 0; k < texts.size(); ++k) {
    // With six or fewer non-blank lines each one is an edge line; with seven, the fourth alone is
    // passed over, even if its key is in the set.
    if (k >= 3 && k + 3 < texts.size()) continue;
    if (keys.contains(running_key(*entries[texts[k]]))) removed[texts[k]] = true;
  }
  std::vector<std::optional<std::string>> kept;
  kept.reserve(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k)
    if (!removed[k]) kept.push_back(std::move(entries[k]));
  return kept;
}

std::string context_key(const std::vector<std::string_view>& before, const std::vector<std::string_view>& after) {
  std::string key = joined(before, 0, before.size());
  // Keeps the two sides apart: "a" before "b c" must not give the same key as "a b" before "c".
  key += '\x01';
  key += joined(after, 0, after.size());
  return key;
}

// Works in two ways. A text with a single page that has lines cannot show repetition, so its
// opening lines are looked for near the end of the other text. With more pages, a key must recur
// on enough of them and be rarer in the other text.
RunningLines running_lines(std::string_view text, const std::vector<std::size_t>& page_offsets, std::string_view other) {
  const auto starts = page_starts(page_offsets);
  std::unordered_map<std::string, Candidate> candidates;
  std::vector<std::string> page_keys;
  std::size_t pages_with_lines = 0;
  std::vector<std::string> single_page_head;
  const KeySet no_keys;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    std::vector<std::string> lines;
    for (auto& entry : page_lines_without(page_text(text, starts, i), no_keys))
      if (entry) lines.push_back(std::move(*entry));
    if (lines.empty()) continue;
    ++pages_with_lines;
    std::vector<std::string> keys;
    keys.reserve(lines.size());
    for (const std::string& line : lines) keys.push_back(running_key(line));
    if (pages_with_lines == 1)
      for (std::size_t k = 0; k < 3 && k < lines.size(); ++k) single_page_head.push_back(keys[k]);
    KeySet taken;
    auto consider = [&](std::size_t k) {
      if (char_count(lines[k]) > 160) return;
      // On a short page the top three and bottom three overlap, and a line may repeat within a
      // page; either way the page counts once.
      if (!taken.insert(keys[k]).second) return;
      auto [entry, fresh] = candidates.try_emplace(keys[k]);
      if (fresh) entry->second.text = lines[k];
      entry->second.occurrences.push_back({i, first_number(lines[k])});
    };
    for (std::size_t k = 0; k < 3 && k < lines.size(); ++k) consider(k);
    for (std::size_t k = 0; k < 3 && k < lines.size(); ++k) consider(lines.size() - 1 - k);
    for (std::string& key : keys) page_keys.push_back(std::move(key));
  }
  RunningLines result;
  if (pages_with_lines == 0) return result;
  const auto other_lines = lines_of(other);
  if (pages_with_lines == 1) {
    std::vector<std::string> other_keys;
    for (const std::string_view line : other_lines)
      if (!encodings::trim_unicode_white_space(line).empty()) other_keys.push_back(running_key(line));
    // The first three lines of the other text are ruled out below, so at least a fourth is needed;
    // this also keeps the range of three within bounds.
    if (other_keys.size() < 4) return result;
    std::unordered_map<std::string_view, std::size_t> counts;
    for (const std::string& key : other_keys) ++counts[key];
    // With eight lines the tail starts at index 2, and as the first three are excluded, indices 3
    // to 7 remain.
    const std::size_t tail_from = other_keys.size() > 6 ? other_keys.size() - 6 : 0;
    for (const auto& [key, candidate] : candidates) {
      if (std::find(single_page_head.begin(), single_page_head.end(), key) == single_page_head.end()) continue;
      // A bare number is too common to be told apart from content by one match.
      if (key.empty() || key == "#") continue;
      if (std::find(other_keys.begin() + static_cast<std::ptrdiff_t>(tail_from), other_keys.end(), key) == other_keys.end())
        continue;
      if (std::find(other_keys.begin(), other_keys.begin() + 3, key) != other_keys.begin() + 3) continue;
      if (counts[key] != 1) continue;
      result.emplace(key, candidate.text);
    }
    return result;
  }
  // A third of the pages that have lines, rounded up, but at least two: 4 pages need 2, 10 pages
  // need 4.
  const std::size_t minimum = std::max<std::size_t>(2, (pages_with_lines + 2) / 3);
  const LineIndex index = index_lines(other_lines);
  std::string other_key_text;
  bool key_text_built = false;
  for (const auto& [key, candidate] : candidates) {
    const std::size_t seen = candidate.occurrences.size();
    if (seen < minimum) continue;
    // A table heading repeated on each page is content when the other text has its cells as
    // consecutive lines.
    if (const auto cells = split_into_consecutive(candidate.text, other_lines, index); cells && is_table_row(*cells)) continue;
    if (is_page_number_key(key)) {
      // A page number must advance with its page: 5, 6, 7 on page indices 0, 1, 2 all differ by 5.
      // Unsigned wrapping does no harm, because only equality of the differences matters. A number
      // that does not advance is left in the text.
      bool counts_up = true;
      const auto& first = candidate.occurrences.front();
      for (const Occurrence& occurrence : candidate.occurrences)
        counts_up = counts_up && occurrence.number && first.number &&
                    *occurrence.number - occurrence.page == *first.number - first.page;
      if (counts_up) result.emplace(key, candidate.text);
      continue;
    }
    if (!key_text_built) {
      for (std::size_t k = 0; k < other_lines.size(); ++k) {
        if (k) other_key_text += '\n';
        other_key_text += running_key(other_lines[k]);
      }
      key_text_built = true;
    }
    const std::size_t found = count_up_to(other_key_text, key, seen);
    // A line the other text has as often is shared content: seen on 3 pages and found 3 times, it
    // stays. Four finds keep it however many pages show it.
    if (found < 4 && found < seen) result.emplace(key, candidate.text);
  }
  // When every line has a running key, removal could eat the document itself, so nothing is
  // reported.
  bool all_running = true;
  for (const std::string& key : page_keys) all_running = all_running && result.contains(key);
  if (all_running) result.clear();
  return result;
}

}  // namespace quorvel::comparison::document::prose
