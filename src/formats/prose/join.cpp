/*
 * Rebuilds running text from the broken lines of a PDF's text, with a second text as guide to
 * which lines belong together. A first pass over the pages gathers the note numbers that occur
 * both in a footnote and as a mark, because the second pass needs that set complete before it
 * drops lone marks. The second pass cuts footnotes off a page's foot and appends the remaining
 * lines, with a separator taken from the guide or, failing that, from the layout. Separator state
 * outlives a page, so a paragraph can run on. Footnotes are appended last.
 */
#include <algorithm>
#include <limits>

#include "formats/prose/internal/marks.hpp"
#include "formats/prose/internal/pieces.hpp"
#include "formats/prose/prose.hpp"

namespace quorvel::comparison::document::prose {
namespace {

using namespace internal;

using Entries = std::vector<std::optional<std::string>>;


// The indices of the last three text entries, earliest first.
std::vector<std::size_t> last_three_texts(const Entries& entries) {
  std::vector<std::size_t> found;
  // Entries without text are passed over and do not count: for {a, none, b, c} the walk finds 3,
  // 2, 0, and the reversal gives 0, 2, 3.
  for (std::size_t k = entries.size(); k > 0 && found.size() < 3; --k)
    if (entries[k - 1]) found.push_back(k - 1);
  std::reverse(found.begin(), found.end());
  return found;
}


// The last two words of a paragraph, with the space before them.
std::string_view tail_of(std::string_view paragraph) {
  // White space at the end is stepped over first, so that the next space found lies before the
  // last word. In "one two three " end becomes 13, first is 7 and second is 3, which gives " two
  // three ".
  std::size_t end = paragraph.size();
  while (end > 0 && encodings::is_unicode_white_space(last_char(paragraph.substr(0, end)))) end = last_char_start(paragraph.substr(0, end));
  const std::size_t first = end == 0 ? std::string_view::npos : paragraph.rfind(' ', end - 1);
  if (first == std::string_view::npos || first == 0) return paragraph;
  std::size_t before = first;
  while (before > 0 && encodings::is_unicode_white_space(last_char(paragraph.substr(0, before))))
    before = last_char_start(paragraph.substr(0, before));
  const std::size_t second = before == 0 ? std::string_view::npos : paragraph.rfind(' ', before - 1);
  if (second == std::string_view::npos) return paragraph;
  return paragraph.substr(second);
}

// Works in tenths to stay in whole numbers: with a widest line of 80 and tenths 9, a line needs 72
// characters. The floor of 30 means that a page of short lines has no full ones.
bool is_full(std::string_view line, std::size_t widest, std::size_t tenths) {
  const std::size_t count = char_count(line);
  return count >= 30 && 10 * count >= tenths * widest;
}

}  // namespace

// Each page offset in the result points at the first line kept from that page. A page with nothing
// kept shares the offset of the next page that has a line, or the end of the body text.
JoinedText join_pdf_lines(std::string_view pdf, const std::vector<std::size_t>& page_offsets, std::string_view other,
                          const KeySet& running_keys, const JoinOptions& options) {
  ParagraphGuide guide(other);
  const auto starts = page_starts(page_offsets);
  std::vector<Entries> pages;
  pages.reserve(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) pages.push_back(page_lines_without(page_text(pdf, starts, i), running_keys));

  // Note numbers: shown both as a footnote at the foot of a page and as a mark in the text.
  std::unordered_set<std::string> footnote_numbers;
  for (const Entries& entries : pages)
    for (const std::size_t k : last_three_texts(entries)) {
      const std::string& line = *entries[k];
      if (guide.footnote_text(line)) footnote_numbers.insert(note_number(std::string_view(line).substr(0, line.find(' '))));
    }
  if (!footnote_numbers.empty()) {
    for (const std::string_view line : lines_of(pdf)) {
      const std::string_view trimmed = encodings::trim_unicode_white_space(line);
      if (all_note_marks(trimmed)) {
        std::string number = note_number(trimmed);
        if (footnote_numbers.contains(number)) guide.note_numbers.insert(std::move(number));
      }
    }
    // A mark can also hang on the end of a word. Words without a mark, and words that are nothing
    // but marks, are passed over here.
    for (const std::string_view word : words_of(pdf)) {
      const std::string_view stem = without_final_marks(word);
      if (stem.empty() || stem.size() == word.size()) continue;
      std::string number = note_number(word.substr(stem.size()));
      if (footnote_numbers.contains(number)) guide.note_numbers.insert(std::move(number));
    }
  }

  const auto other_lines = lines_of(other);
  const LineIndex index = index_lines(other_lines);
  JoinedText out;
  // This name hides the helper joined() from pieces.hpp for the rest of the function.
  std::string& joined = out.text;
  joined.reserve(pdf.size());
  out.page_offsets.reserve(starts.size());
  std::vector<std::string> footnotes;
  std::unordered_map<std::string, std::size_t> seen;
  std::optional<std::string> previous;
  bool previous_full = false;
  bool break_pending = false;
  std::size_t page_counter = 0;
  // Where the paragraph so far begins: after the joined text's last line feed.
  std::size_t paragraph_start = 0;

  for (Entries& entries : pages) {
    const auto bottom = last_three_texts(entries);
    for (const std::size_t k : bottom) {
      if (!guide.footnote(*entries[k])) continue;
      // The indices in bottom ascend, so the first hit is the topmost footnote found, and what
      // follows it to the page end is taken with it.
      for (std::size_t t = k; t < entries.size(); ++t) {
        if (!entries[t]) continue;
        const std::string& line = *entries[t];
        if (const auto note = guide.footnote(line)) {
          if (note->size() == line.size()) footnotes.push_back(line);
          else footnotes.push_back(guide.without_note_marks(*note));
        } else if (footnotes.empty()) {
          footnotes.push_back(line);
        } else {
          // A line that is no footnote by itself continues the one above it.
          footnotes.back() += ' ';
          footnotes.back() += line;
        }
      }
      // The cut must come before the widths are measured, so that footnote lines affect neither
      // widest nor the blank-line test.
      entries.resize(k);
      break;
    }
    std::size_t widest = 0;
    for (const auto& entry : entries)
      if (entry) widest = std::max(widest, char_count(*entry));
    bool blank_breaks = true;
    if (entries.size() >= 2) {
      std::size_t a = 0;
      std::size_t b = 0;
      for (std::size_t k = 0; k + 1 < entries.size(); ++k) {
        if (!entries[k] || !is_full(*entries[k], widest, 9)) continue;
        if (entries[k + 1]) ++b;
        else ++a;
      }
      // Here a counts nearly full lines with a blank after them and b those with text after them.
      // Many blanks after full lines mean that blanks are line spacing, not paragraph ends: a = 10
      // and b = 2 turns single blanks off as breaks, while a = 4 and b = 2 leaves them on.
      blank_breaks = a < 3 || a <= 2 * b;
    }
    ++page_counter;
    bool page_top = previous.has_value();
    std::size_t blank_count = 0;

    for (auto& entry : entries) {
      if (!entry) {
        ++blank_count;
        break_pending = blank_count >= 2 || blank_breaks;
        continue;
      }
      std::string current = guide.without_note_marks(*entry);
      if (all_note_marks(current) && guide.note_numbers.contains(note_number(current)) && !index.contains(current)) {
        // The count restarts so that single blanks above and below a dropped mark do not add up to
        // two.
        blank_count = 0;
        continue;
      }
      // Drops a table row repeated at the top of a page. If the row was appended once and the
      // guide's text has it once, it goes; if the guide's text has it twice, it stays. Since
      // page_top stays set, several such rows can go in turn.
      if (page_top && !guide.joined_text().empty()) {
        const auto found = seen.find(current);
        if (found != seen.end() && found->second >= 1 &&
            count_up_to(guide.joined_text(), current, found->second + 1) <= found->second) {
          if (const auto cells = split_into_consecutive(current, other_lines, index); cells && is_table_row(*cells)) {
            blank_count = 0;
            continue;
          }
        }
      }
      ++seen[current];

      std::string_view separator;
      bool decided = false;
      if (!previous) {
        decided = true;
      } else if (is_lone_list_marker(current)) {
        separator = "\n";
        decided = true;
      } else {
        const std::string_view tail = tail_of(std::string_view(joined).substr(paragraph_start));
        // Text after a lone marker belongs on the marker's line: "1." and then "Open the box" give
        // "1. Open the box".
        if (encodings::trim_unicode_white_space(tail) == *previous && is_lone_list_marker(*previous)) {
          separator = " ";
          decided = true;
        } else if (const auto answer = guide.joint(tail, current)) {
          decided = true;
          switch (*answer) {
            // Blank lines around a page end say nothing about paragraphs, so at a page top the
            // guide's answer outweighs them.
            case Joint::Space: separator = break_pending && !page_top ? "\n" : " "; break;
            case Joint::Glue: break;
            // The last character may take several bytes, so the text is cut at its start.
            case Joint::DropHyphen: joined.erase(last_char_start(joined)); break;
            case Joint::Break: separator = "\n"; break;
          }
        }
      }
      if (!decided) {
        if (!options.join_by_layout || break_pending || page_top || !previous_full || starts_list_item(current)) {
          separator = "\n";
        } else {
          const auto words = words_of(*previous);
          separator = !words.empty() && is_divided_word(words.back()) ? "" : " ";
        }
      }
      joined += separator;
      if (separator == "\n") paragraph_start = joined.size();
      // Runs after the separator is added, so that the offset falls on the line's first character.
      for (; page_counter > 0; --page_counter) out.page_offsets.push_back(joined.size());
      joined += current;
      // Must come before current is moved from on the next line.
      previous_full = is_full(current, widest, 7);
      previous = std::move(current);
      break_pending = false;
      page_top = false;
      blank_count = 0;
    }
  }
  for (; page_counter > 0; --page_counter) out.page_offsets.push_back(joined.size());

  // Shared running lines and footnotes go after the text, where the other side has them.
  constexpr std::size_t unplaced = std::numeric_limits<std::size_t>::max();
  std::vector<std::pair<std::size_t, std::string>> placed;
  if (!options.shared_running_lines.empty()) {
    std::vector<std::string> other_keys;
    other_keys.reserve(other_lines.size());
    for (const std::string_view line : other_lines) other_keys.push_back(running_key(line));
    for (const std::string& line : options.shared_running_lines) {
      const std::string key = running_key(line);
      std::size_t position = unplaced;
      for (std::size_t k = other_keys.size(); k > 0; --k)
        if (other_keys[k - 1] == key) {
          position = k - 1;
          break;
        }
      placed.emplace_back(position, line);
    }
  }
  if (!footnotes.empty()) {
    std::vector<std::string> openings;
    openings.reserve(other_lines.size());
    for (const std::string_view line : other_lines) openings.push_back(opening(words_of(line), 4));
    for (std::string& note : footnotes) {
      const std::string open = opening(words_of(note), 4);
      std::size_t position = unplaced;
      for (std::size_t k = 0; k < other_lines.size(); ++k)
        if (openings[k] == open || other_lines[k].ends_with(open)) {
          position = k;
          break;
        }
      placed.emplace_back(position, std::move(note));
    }
  }
  // A stable sort keeps the order of entry among equal positions, so unplaced running lines stay
  // ahead of unplaced footnotes.
  std::stable_sort(placed.begin(), placed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [position, line] : placed) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  if (!joined.empty() && pdf.ends_with('\n')) joined += '\n';
  if (out.page_offsets.size() > page_offsets.size()) out.page_offsets.resize(page_offsets.size());
  return out;
}

}  // namespace quorvel::comparison::document::prose
