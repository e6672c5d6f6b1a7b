/*
 * Learns from one text how its words follow each other, then uses that to decide how broken lines
 * of another text belong together. The constructor numbers the words and records each pair of
 * neighbouring contexts, one or two words on either side, flagged as lying within a line or across
 * a line end. joint looks these records up to choose between a space, a break, gluing and dropping
 * a hyphen. The footnote methods rely on the same words and on the recorded line openings,
 * together with note_numbers, which is only read here.
 */
#include <algorithm>

#include "formats/prose/internal/marks.hpp"
#include "formats/prose/internal/pieces.hpp"
#include "formats/prose/prose.hpp"
#include "base/encodings/unicode_properties.hpp"

namespace quorvel::comparison::document::prose {
namespace {

using namespace internal;

// The flags are bits so that a context seen both within a line and across a line end can carry
// both.
constexpr std::uint8_t inner_flag = 1;
constexpr std::uint8_t break_flag = 2;


bool is_divisible_char(char32_t c) {
  // The range check comes first, as casting a larger code point to char could turn it into one of
  // the listed characters.
  return c == 0x2013 || (c < 0x80 && std::string_view("/.@:?=&_-#%+0123456789").find(static_cast<char>(c)) != std::string_view::npos);
}


}  // namespace

// Accepts plain and superscript digits, the asterisk and both daggers. Superscript one, two and
// three are listed singly because Unicode keeps them apart from the other superscripts.
bool is_note_mark(char32_t c) {
  return (c >= '0' && c <= '9') || c == 0x2070 || c == 0xB9 || c == 0xB2 || c == 0xB3 || (c >= 0x2074 && c <= 0x2079) ||
         c == '*' || c == 0x2020 || c == 0x2021;
}

// Turns superscript digits into plain ones, so that a raised 12 and "12" give the same number.
// Other characters, daggers included, are copied as they are.
std::string note_number(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = encodings::next_code_point(text, pos);
    if (c == 0x2070) out += '0';
    else if (c == 0xB9) out += '1';
    else if (c == 0xB2) out += '2';
    else if (c == 0xB3) out += '3';
    else if (c >= 0x2074 && c <= 0x2079) out += static_cast<char>('4' + (c - 0x2074));
    else out.append(text.substr(at, pos - at));
  }
  return out;
}

// The hyphen must follow a letter: "exam-" qualifies, while "12-" and a lone "-" do not.
bool is_divided_word(std::string_view word) {
  if (word.size() < 2 || word.back() != '-') return false;
  return encodings::is_alphabetic(last_char(word.substr(0, word.size() - 1)));
}

std::uint8_t ParagraphGuide::key_flags(const std::vector<std::string_view>& before,
                                       const std::vector<std::string_view>& after) const {
  // Contexts are stored with one or two words a side, so any other size cannot match. A word the
  // other text lacks also ends the search with 0.
  if (joints_.empty() || before.empty() || after.empty() || before.size() > 2 || after.size() > 2) return 0;
  std::uint64_t ids[4] = {0, 0, 0, 0};
  std::string word;
  for (std::size_t k = 0; k < before.size() + after.size(); ++k) {
    word.assign(k < before.size() ? before[k] : after[k - before.size()]);
    const auto found = word_ids_.find(word);
    if (found == word_ids_.end()) return 0;
    // Raised by one, as in the constructor, so that 0 can stand for an absent word.
    ids[k] = std::uint64_t{found->second} + 1;
  }
  Key key;
  // Must pack exactly as the constructor does. A single word before goes in the low half and a
  // single word after in the high half; the other half stays 0, which no word has, so one-word and
  // two-word contexts never collide. Numbers 1 and 2 before the joint give 1 << 32 | 2.
  key.before = before.size() == 2 ? ids[0] << 32 | ids[1] : ids[0];
  const std::size_t a = before.size();
  key.after = after.size() == 2 ? ids[a] << 32 | ids[a + 1] : ids[a] << 32;
  const auto found = std::lower_bound(joints_.begin(), joints_.end(), key,
                                      [](const KeyEntry& entry, const Key& k) { return entry.key < k; });
  return found != joints_.end() && found->key == key ? found->flags : 0;
}

bool ParagraphGuide::in_inner_joints(const std::vector<std::string_view>& before,
                                     const std::vector<std::string_view>& after) const {
  return key_flags(before, after) & inner_flag;
}

bool ParagraphGuide::in_break_joints(const std::vector<std::string_view>& before,
                                     const std::vector<std::string_view>& after) const {
  return key_flags(before, after) & break_flag;
}

ParagraphGuide::ParagraphGuide(std::string_view other) {
  std::vector<std::vector<std::uint32_t>> word_lines;
  bool first = true;
  for (const std::string_view line : lines_of(other)) {
    const std::string tidied = tidy_line(line);
    if (!first) joined_text_ += ' ';
    first = false;
    joined_text_ += tidied;
    const auto words = words_of(tidied);
    // Openings of one to five words are kept; footnote_text asks for those of four and five.
    for (std::size_t k = 1; k <= 5 && k <= words.size(); ++k) line_openings_.insert(opening(words, k));
    // Lines without words are left out of word_lines, so a break joint reaches across blank lines
    // to the next line with words.
    if (words.empty()) continue;
    std::vector<std::uint32_t> ids;
    ids.reserve(words.size());
    for (const std::string_view w : words) {
      // The size is read before the insertion, so new words are numbered 0, 1, 2 and so on.
      auto [entry, fresh] = word_ids_.try_emplace(std::string(w), static_cast<std::uint32_t>(word_ids_.size()));
      if (fresh) straight_words_.insert(straight_quotes(w));
      ids.push_back(entry->second);
    }
    word_lines.push_back(std::move(ids));
  }
  std::size_t bound = 0;
  // A line of n words has n - 1 inner joints of at most four contexts each, plus four across its
  // end, so the bound is never exceeded.
  for (const auto& ids : word_lines) bound += 4 * ids.size() + 4;
  joints_.reserve(bound);
  auto add = [&](const std::vector<std::uint32_t>& left, std::size_t left_end, std::size_t a,
                 const std::vector<std::uint32_t>& right, std::size_t right_start, std::size_t b, std::uint8_t flag) {
    Key key;
    key.before = a == 2 ? std::uint64_t{left[left_end - 2] + 1u} << 32 | (left[left_end - 1] + 1u) : left[left_end - 1] + 1u;
    key.after = b == 2 ? std::uint64_t{right[right_start] + 1u} << 32 | (right[right_start + 1] + 1u)
                       : std::uint64_t{right[right_start] + 1u} << 32;
    joints_.push_back({key, flag});
  };
  for (const auto& ids : word_lines) {
    const std::size_t n = ids.size();
    for (std::size_t i = 1; i < n; ++i)
      for (std::size_t a = 1; a <= std::min<std::size_t>(i, 2); ++a)
        for (std::size_t b = 1; b <= std::min<std::size_t>(n - i, 2); ++b) add(ids, i, a, ids, i, b, inner_flag);
  }
  for (std::size_t l = 0; l + 1 < word_lines.size(); ++l) {
    const auto& p = word_lines[l];
    const auto& q = word_lines[l + 1];
    for (std::size_t a = 1; a <= std::min<std::size_t>(p.size(), 2); ++a)
      for (std::size_t b = 1; b <= std::min<std::size_t>(q.size(), 2); ++b) add(p, p.size(), a, q, 0, b, break_flag);
  }
  // The lookup in key_flags is a binary search and needs this order, which also brings equal keys
  // together for the merge.
  std::sort(joints_.begin(), joints_.end(), [](const KeyEntry& x, const KeyEntry& y) { return x.key < y.key; });
  std::size_t kept = 0;
  for (std::size_t k = 0; k < joints_.size(); ++k) {
    // Repeated keys merge into one entry with the flags of all, so a context seen both ways ends
    // up with 3. The write position never passes the read position, which allows working in place.
    if (kept > 0 && joints_[kept - 1].key == joints_[k].key) joints_[kept - 1].flags |= joints_[k].flags;
    else joints_[kept++] = joints_[k];
  }
  joints_.resize(kept);
  joints_.shrink_to_fit();
  for (const KeyEntry& entry : joints_) break_count_ += (entry.flags & break_flag) != 0;
  sorted_words_.reserve(word_ids_.size());
  for (const auto& entry : word_ids_) sorted_words_.push_back(entry.first);
  std::sort(sorted_words_.begin(), sorted_words_.end());
}

bool ParagraphGuide::is_known_word(std::string_view text) const {
  if (word_ids_.contains(std::string(text))) return true;
  return straight_words_.contains(straight_quotes(text));
}

// Tells whether some word starts with the text, provided the text holds a character at which words
// are divided, such as a slash or a digit. In sorted order a word with that prefix can only begin
// at the lower bound, so one comparison is enough.
bool ParagraphGuide::begins_divisible_word(const std::vector<std::string>& sorted_words, std::string_view text) {
  if (text.empty()) return false;
  bool divisible = false;
  for (std::size_t pos = 0; pos < text.size() && !divisible;) divisible = is_divisible_char(encodings::next_code_point(text, pos));
  if (!divisible) return false;
  const auto found = std::lower_bound(sorted_words.begin(), sorted_words.end(), text,
                                      [](const std::string& word, std::string_view t) { return std::string_view(word) < t; });
  return found != sorted_words.end() && std::string_view(*found).starts_with(text);
}

std::optional<std::string_view> ParagraphGuide::footnote_text(std::string_view line) const {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view mark = line.substr(0, space);
  const std::string_view rest = line.substr(space + 1);
  // A mark has at most three characters, counted as characters because superscripts take several
  // bytes.
  if (mark.empty() || char_count(mark) > 3 || !all_note_marks(mark)) return std::nullopt;
  // The four words after the mark are tried first, and a match returns the line without its mark.
  // If the other text has the mark too, mark and four words make five, and the whole line is
  // returned.
  if (line_openings_.contains(opening(words_of(rest), 4))) return rest;
  if (line_openings_.contains(opening(words_of(line), 5))) return line;
  return std::nullopt;
}

std::optional<std::string_view> ParagraphGuide::footnote(std::string_view line) const {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  // Stricter than footnote_text: the mark must also be a known note number, in its plain-digit
  // form.
  if (!note_numbers.contains(note_number(line.substr(0, space)))) return std::nullopt;
  return footnote_text(line);
}

std::string ParagraphGuide::without_note_marks(std::string_view text) const {
  if (word_ids_.empty() || note_numbers.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (true) {
    // Splits at single spaces, so a run of spaces gives empty pieces and is copied unchanged.
    const std::size_t space = text.find(' ', from);
    const std::string_view piece = text.substr(from, space == std::string_view::npos ? std::string_view::npos : space - from);
    const std::string_view stem = without_final_marks(piece);
    if (from) out += ' ';
    // A mark is cut only if its number is known and the other text has the bare word but not the
    // marked one. With note 12 known, "word12" becomes "word" unless "word12" itself occurs there.
    if (!stem.empty() && stem.size() < piece.size() && note_numbers.contains(note_number(piece.substr(stem.size()))) &&
        !has_word(piece) && has_word(stem))
      out += stem;
    else
      out += piece;
    if (space == std::string_view::npos) break;
    from = space + 1;
  }
  return out;
}

// Goes from the strongest evidence to the weakest and returns nothing when the other text does not
// settle the matter, or when either side has no words.
std::optional<Joint> ParagraphGuide::joint(std::string_view tail, std::string_view next) const {
  const auto before = words_of(tail);
  const auto after = words_of(next);
  if (before.empty() || after.empty()) return std::nullopt;
  const std::string_view last = before.back();
  const std::string_view first = after.front();
  if (is_divided_word(last)) {
    // The hyphen is kept first and dropped second: "well-" and "known" glue if "well-known"
    // occurs, while "exam-" and "ple" drop the hyphen if "example" does.
    std::string glued(last);
    glued += first;
    if (is_known_word(glued)) return Joint::Glue;
    if (begins_divisible_word(sorted_words_, glued)) return Joint::Glue;
    std::string joined_word(last.substr(0, last.size() - 1));
    joined_word += first;
    if (is_known_word(joined_word)) return Joint::DropHyphen;
  }
  const std::size_t before_size = std::min<std::size_t>(2, before.size());
  const std::size_t next_size = std::min<std::size_t>(2, after.size());
  auto slice_before = [&](std::size_t a) { return std::vector<std::string_view>(before.end() - static_cast<std::ptrdiff_t>(a), before.end()); };
  bool seen_both = false;
  // Larger contexts come first because they are more specific. If one was seen both ways, so were
  // the smaller ones inside it, and the loop ends without an answer.
  constexpr std::pair<std::size_t, std::size_t> sizes[] = {{2, 2}, {2, 1}, {1, 2}, {1, 1}};
  for (const auto& [a, b] : sizes) {
    if (a > before_size || b > next_size) continue;
    const auto flags = key_flags(slice_before(a), std::vector<std::string_view>(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(b)));
    if (flags == inner_flag) return Joint::Space;
    if (flags == break_flag) return Joint::Break;
    if (flags == (inner_flag | break_flag)) seen_both = true;
  }
  // The other text may lack the list marker, so the joint is tried again with the marker skipped,
  // be it a recognized one or a single letter and a space. Only a pure break counts here.
  std::optional<std::string_view> item;
  if (const auto end = list_marker_end(next)) item = next.substr(*end);
  else if (const auto glued_end = glued_list_marker_end(next)) item = next.substr(*glued_end);
  else if (const std::size_t space = next.find(' ');
           space != std::string_view::npos && space == 1 && is_ascii_letter(static_cast<unsigned char>(next[0])) &&
           !encodings::trim_unicode_white_space(next.substr(2)).empty())
    item = encodings::trim_unicode_white_space_start(next.substr(2));
  if (item && has_break_joints()) {
    const auto item_words = words_of(*item);
    constexpr std::pair<std::size_t, std::size_t> item_sizes[] = {{2, 2}, {1, 2}, {2, 1}, {1, 1}};
    for (const auto& [a, b] : item_sizes) {
      if (a > before.size() || b > item_words.size()) continue;
      const auto flags = key_flags(slice_before(a),
                                   std::vector<std::string_view>(item_words.begin(), item_words.begin() + static_cast<std::ptrdiff_t>(b)));
      if (flags == break_flag) return Joint::Break;
    }
  }
  // A pair seen both as neighbours and across a line end is known to be two words, so it is not
  // glued. Otherwise "foot" and "note" glue when "footnote" occurs.
  if (!seen_both) {
    std::string glued(last);
    glued += first;
    if (has_word(glued)) return Joint::Glue;
    if (begins_divisible_word(sorted_words_, glued)) return Joint::Glue;
  }
  return std::nullopt;
}

}  // namespace quorvel::comparison::document::prose
