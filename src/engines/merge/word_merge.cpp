/*
 * Merges a conflicting region by words where the sides changed different places. The region is
 * paired up line by line; a line changed by one side is taken as it is, and a line changed
 * differently by both is cut into words, diffed against the base on each side and rebuilt with
 * both sets of edits. One line that cannot be merged makes the whole region decline, so no
 * half-merged text gets out. Edits view the side's text, which must outlive them; the merged
 * result is a string of its own.
 */
#include "engines/merge/word_merge.hpp"

#include <algorithm>
#include <limits>

#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "core/sequence_diff/edit_search.hpp"
#include "core/sequence_diff/intern.hpp"
#include "engines/merge/lines.hpp"

namespace quorvel::comparison::merge {

namespace {

namespace sd = sequence_diff;

// Characters as scalar values: every byte that does not continue a UTF-8 sequence starts one.
std::size_t character_count(std::string_view text) noexcept {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

bool within_word_limit(std::string_view text) noexcept { return character_count(text) <= WORD_MERGE_CHARACTER_LIMIT; }

// The first character decides, as words() never mixes white space with other characters in one
// word. The word must not be empty.
bool is_white_space_word(std::string_view word) {
  std::size_t pos = 0;
  return encodings::is_unicode_white_space(encodings::next_code_point(word, pos));
}

// Changes that touch different words and keep a word that is not white space between them.
bool word_edits_compatible(const Edit& ours, const Edit& theirs, std::span<const std::string_view> base_words) {
  // The same change on both sides is one change, even an insertion at the same place;
  // merge_words_of_line drops the second copy.
  if (ours == theirs) return true;
  const bool ours_first = ours.start <= theirs.start;
  const Edit& first = ours_first ? ours : theirs;
  const Edit& second = ours_first ? theirs : ours;
  if (first.end > second.start) return false;
  // Touching edits leave this loop without a step and so conflict, as do edits with mere white
  // space between them. In "the quick fox" changes of words 0 and 2 have just the space at 1
  // between them and are refused.
  for (std::size_t i = first.end; i < second.start; ++i) {
    if (!is_white_space_word(base_words[i])) return true;
  }
  return false;
}

std::optional<std::string> merge_words_of_line(std::string_view base, std::string_view ours, std::string_view theirs) {
  const std::vector<std::string_view> base_words = words(base);
  const std::vector<Edit> ours_edits = word_edits(base_words, ours);
  const std::vector<Edit> theirs_edits = word_edits(base_words, theirs);
  for (const Edit& o : ours_edits) {
    for (const Edit& t : theirs_edits) {
      if (!word_edits_compatible(o, t, base_words)) return std::nullopt;
    }
  }
  std::vector<Edit> all = ours_edits;
  all.insert(all.end(), theirs_edits.begin(), theirs_edits.end());
  // Sorting brings an edit made by both sides next to its copy, so that unique can drop it, and
  // puts the rest in base order for the single pass below.
  std::stable_sort(all.begin(), all.end(),
                   [](const Edit& a, const Edit& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
  all.erase(std::unique(all.begin(), all.end()), all.end());
  std::string merged;
  std::size_t pos = 0;
  for (const Edit& e : all) {
    for (; pos < e.start; ++pos) merged += base_words[pos];
    merged += e.text;
    pos = e.end;
  }
  for (; pos < base_words.size(); ++pos) merged += base_words[pos];
  return merged;
}

}  // namespace

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  bool start_is_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const bool space = encodings::is_unicode_white_space(encodings::next_code_point(text, pos));
    // True for the first character of the text alone; later runs get their kind when they are
    // started below.
    if (at == start) {
      start_is_space = space;
    } else if (space != start_is_space) {
      out.push_back(text.substr(start, at - start));
      start = at;
      start_is_space = space;
    }
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::vector<Edit> word_edits(std::span<const std::string_view> base_words, std::string_view side_line) {
  const std::vector<std::string_view> side_words = words(side_line);
  // Both sides go through one table, so equal words get equal identities and the diff can compare
  // those instead of the texts.
  sd::TextInternTable table(base_words.size() + side_words.size());
  const std::vector<sd::Identity> left = sd::intern(base_words, table);
  const std::vector<sd::Identity> right = sd::intern(std::span<const std::string_view>(side_words), table);
  std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();
  const sd::EditScript script = sd::diff_ids(left, right, unlimited, sd::never_cancel());
  // The texts view the side line, which outlives the edits only as long as the caller keeps it.
  std::vector<Edit> edits;
  for (const sd::EditOperation& op : script) {
    if (op.kind == sd::EditKind::Equal) continue;
    std::string_view text;
    // A deletion keeps the empty text; with no right words there is no last word to look up.
    if (op.right_length > 0) {
      // Neighbouring words lie next to each other in the line, so one view from the first to the
      // last covers them. Against "a b c\n", the line "a b c d\n" inserts its words 5 and 6, bytes
      // 5 to 7, giving {5, 5, " d"}.
      const std::size_t from = static_cast<std::size_t>(side_words[op.right_start].data() - side_line.data());
      const std::string_view last = side_words[op.right_start + op.right_length - 1];
      const std::size_t to = static_cast<std::size_t>(last.data() + last.size() - side_line.data());
      text = side_line.substr(from, to - from);
    }
    edits.push_back(Edit{op.left_start, op.left_start + op.left_length, text});
  }
  return edits;
}

std::optional<std::string> merge_line_words(std::string_view base, std::string_view ours, std::string_view theirs) {
  if (!within_word_limit(base) || !within_word_limit(ours) || !within_word_limit(theirs)) return std::nullopt;
  const std::vector<std::string_view> base_lines = lines(base);
  const std::vector<std::string_view> ours_lines = lines(ours);
  const std::vector<std::string_view> theirs_lines = lines(theirs);
  // Lines are paired by index, which makes sense for equal counts alone. An empty base means both
  // sides inserted, and nothing tells which text comes first.
  if (base_lines.empty() || ours_lines.size() != base_lines.size() || theirs_lines.size() != base_lines.size())
    return std::nullopt;
  std::string merged;
  merged.reserve(std::max(ours.size(), theirs.size()));
  for (std::size_t i = 0; i < base_lines.size(); ++i) {
    const std::string_view b = base_lines[i];
    const std::string_view o = ours_lines[i];
    const std::string_view t = theirs_lines[i];
    if (o == t || t == b) {
      merged += o;
    } else if (o == b) {
      merged += t;
    } else {
      auto line = merge_words_of_line(b, o, t);
      if (!line) return std::nullopt;
      merged += *line;
    }
  }
  return merged;
}

}  // namespace quorvel::comparison::merge
