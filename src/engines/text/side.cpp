/*
 * Turns one text into the list of values a line comparison works on, and later hands out stretches
 * of that list as pending lines. Preparation walks the lines once: it drops those the options
 * leave out, gives each remaining line an ending, and copies a value into the side's own buffer
 * only when it is not a plain stretch of the text. The two position lists, kept and values_, stay
 * empty until a line needs them, and value() and line_of() hide that difference. The borrowed text
 * must outlive the side.
 */
#include "engines/text/side.hpp"

#include <algorithm>

#include "engines/text/compared_values.hpp"
#include "base/file_io/huge_pages.hpp"
#include "engines/text/lines.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::text {

using domain::LineEnding;

namespace {

std::string_view without_byte_order_mark(std::string_view text, bool* had = nullptr) {
  const bool mark = text.size() > 2 && text.starts_with(encodings::utf8_byte_order_mark);
  if (had) *had = mark;
  return mark ? text.substr(encodings::utf8_byte_order_mark.size()) : text;
}

// Ties go to LF, and between CRLF and CR to CRLF; a text without any break also gives LF. One LF
// and one CRLF, for example, give LF.
LineEnding dominant_ending(const EndingCounts& counts) {
  if (counts.crlf > counts.lf && counts.crlf >= counts.cr) return LineEnding::Crlf;
  if (counts.cr > counts.lf && counts.cr > counts.crlf) return LineEnding::Cr;
  return LineEnding::Lf;
}

bool has_line_break(const EndingCounts& counts) { return counts.lf + counts.crlf + counts.cr > 0; }

// The ending a last line without a line break is compared with, so that a text without a final
// line break lines up with one that has it, and the final-newline record tells the difference.
LineEnding substitute_ending(std::string_view text, std::string_view other, const domain::TextCompareOptions& options) {
  const EndingCounts own_counts = ending_counts(text);
  const EndingCounts other_counts = ending_counts(other);
  // A text of a single unterminated line has no ending of its own to count, so the other text's
  // endings stand in.
  const LineEnding own = dominant_ending(has_line_break(own_counts) ? own_counts : other_counts);
  // Adds up both texts: one CRLF here and two LF in the other give LF.
  const LineEnding both = dominant_ending({own_counts.lf + other_counts.lf, own_counts.crlf + other_counts.crlf,
                                           own_counts.cr + other_counts.cr, false});
  if (options.ignore_whitespace || options.ignore_all_whitespace) {
    return other_counts.last_line_unterminated ? both : own;
  }
  if (other_counts.last_line_unterminated) return both;
  if (options.ignore_blank_lines) return own;
  // CRLF has to be tested before LF, since a text ending in CRLF also ends with a line feed.
  if (other.ends_with("\r\n")) return LineEnding::Crlf;
  if (other.ends_with('\n')) return LineEnding::Lf;
  if (other.ends_with('\r')) return LineEnding::Cr;
  return own;
}

// Line ending normalisation, blank lines and the number tolerance are not asked about, because
// prepare handles them outside the value text.
bool values_changed_by(const text_rules::TextRules& rules) {
  const domain::TextCompareOptions& o = rules.options();
  return rules.removes_text() || o.ignore_whitespace || o.trim_whitespace || o.ignore_all_whitespace ||
         o.ignore_typography || o.ignore_punctuation || o.ignore_case;
}

// A compared value held by the side: where it lies in the side's buffer.
struct OwnedValue {
  // Offsets are kept instead of a view, because the buffer can move in memory while later values
  // are appended.
  std::size_t position;
  std::size_t start;
  std::size_t length;
};

// The line's value with the keys of the replaced bytes in [from, to) after its first U+FFFD,
// so that no number or word boundary moves; none when the
// line has no such replacement or the rules took every U+FFFD out.
std::optional<std::string> value_with_keys(std::string_view value, std::size_t from, std::size_t to,
                                              std::span<const encodings::ReplacedStretch>& replaced) {
  while (!replaced.empty() && replaced.front().offset < from) replaced = replaced.subspan(1);
  std::string keys;
  // Stretches are consumed from the caller's span, so lines must be passed in ascending order.
  // Those lying before this line, such as on a line that was left out, have just been skipped.
  while (!replaced.empty() && replaced.front().offset < to) {
    encodings::append_replaced_key(keys, replaced.front());
    replaced = replaced.subspan(1);
  }
  if (keys.empty()) return std::nullopt;
  const std::size_t at = value.find(encodings::replacement_character);
  if (at == std::string_view::npos) return std::nullopt;
  // The keys go right behind the first U+FFFD: a value of x, U+FFFD, y becomes x, U+FFFD, keys, y.
  const std::size_t after = at + encodings::replacement_character.size();
  std::string out;
  out.reserve(value.size() + keys.size());
  out.append(value.substr(0, after)).append(keys).append(value.substr(after));
  return out;
}

}  // namespace

bool Side::reads_only_options(const text_rules::TextRules& rules) { return !values_changed_by(rules); }

Side Side::prepare(std::string_view text, std::string_view other, const text_rules::TextRules& rules,
                   std::span<const encodings::ReplacedStretch> replaced, bool keep_compared_text) {
  const domain::TextCompareOptions& options = rules.options();
  Side side;
  side.text = without_byte_order_mark(text, &side.byte_order_mark);
  other = without_byte_order_mark(other);
  side.lines = LineTable(side.text);

  const bool changes_values = values_changed_by(rules);
  // Lines the rules leave out keep their place in the compared text as empty lines.
  const bool placeholders = rules.removes_text();
  ComparedValues computed;
  if (changes_values) {
    computed = compared_values(side.text, side.lines.all(), rules);
    side.ignored_ranges = std::move(computed.removed);
  }
  std::optional<LineEnding> substitute;
  // With nothing changed and only line feeds, the compared text is the text itself.
  const bool copy_whole = !changes_values && !options.ignore_blank_lines && side.text.find('\r') == std::string_view::npos;
  if (keep_compared_text) file_io::reserve_on_huge_pages(side.compared_text, side.text.size());
  if (copy_whole && keep_compared_text) side.compared_text.assign(side.text);
  // Positions are lines until the first line is left out; only then is the list kept.
  bool every_line = true;
  // Values are read off the lines until the first that is not its line with its own ending; only
  // then are they listed.
  bool values_listed = false;
  // A short std::string may store its characters inside the object itself, so the object is put on
  // the heap, where moving the side does not move it.
  auto owned = std::make_unique<std::string>();
  std::vector<OwnedValue> owned_values;
  // Call it before the current line is counted: up to here each compared position equals its line
  // index, and those indices are written out in one go. Later lines are appended by the loop.
  const auto leave_out = [&] {
    if (!every_line) return;
    every_line = false;
    side.kept.reserve(side.lines.size());
    for (std::size_t p = 0; p < side.count_; ++p) side.kept.push_back(p);
  };
  // The values so far are gathered in a local list first, because value() reads from values_ as
  // soon as that is not empty.
  const auto list_values = [&] {
    if (values_listed) return;
    values_listed = true;
    std::vector<std::string_view> listed;
    file_io::reserve_on_huge_pages(listed, side.lines.size());
    for (std::size_t p = 0; p < side.count_; ++p) listed.push_back(side.value(p));
    side.values_ = std::move(listed);
  };

  for (std::size_t i = 0; i < side.lines.size(); ++i) {
    const SourceLine line = side.lines[i];
    const bool breaks = line.ending != LineEnding::None;
    const std::optional<std::string_view> value = changes_values ? computed.value(i) : line.text;
    if (!value) {
      if (placeholders && breaks && keep_compared_text) side.compared_text += '\n';
      leave_out();
      continue;
    }
    const bool blank = options.ignore_blank_lines && encodings::trim(*value).empty();
    // With placeholders a blank line is still written to the compared text and is left out further
    // down, so the line count of that text does not shift.
    if (blank && !placeholders) {
      leave_out();
      continue;
    }
    if (!copy_whole && keep_compared_text) {
      side.compared_text.append(*value);
      if (breaks) side.compared_text += '\n';
    }
    if (blank) {
      leave_out();
      continue;
    }

    std::string_view ending;
    if (options.normalize_line_endings) {
      ending = "\n";
    } else if (breaks) {
      ending = ending_characters(line.ending);
    } else {
      // Worked out on demand, since it scans both texts and just an unterminated last line needs
      // it.
      if (!substitute) substitute = substitute_ending(side.text, other, options);
      ending = ending_characters(*substitute);
    }
    // Replaced stretches are counted from the text as passed in, so the length of a dropped
    // byte-order mark is added back to the line's offset.
    const std::size_t from = line.offset + (text.size() - side.text.size());
    std::optional<std::string> keyed =
        replaced.empty() ? std::nullopt : value_with_keys(*value, from, from + line.text.size(), replaced);
    // A view of the text will do only if neither the characters nor the ending differ from what
    // stands there. Under normalisation, "b\r\n" is compared as "b\n" and fails this.
    const bool own_stretch =
        !keyed && !changes_values && breaks && (!options.normalize_line_endings || line.ending == LineEnding::Lf);
    const bool last = i + 1 == side.lines.size();
    // An altered last line does not force a list, as last_value_ can hold it. For "a\nb", the
    // first value stays a view and "b\n" is the single one stored apart.
    if (!own_stretch && !last) list_values();
    if (!every_line) side.kept.push_back(i);
    if (own_stretch) {
      // A line that keeps its own ending is its own value, a view of the text.
      if (values_listed) side.values_.emplace_back(side.text.data() + line.offset, line.text.size() + ending.size());
    } else {
      const std::string_view held = keyed ? std::string_view(*keyed) : *value;
      owned_values.push_back({side.count_, owned->size(), held.size() + ending.size()});
      owned->append(held).append(ending);
      // An empty view holds the place, so that indices in values_ keep matching compared positions
      // until the buffer is complete.
      if (values_listed) side.values_.emplace_back();
    }
    ++side.count_;
  }
  // The buffer no longer grows from here on, so views into it stay valid. Without a list there is
  // at most one entry, the last line's.
  for (const OwnedValue& v : owned_values) {
    const std::string_view held = std::string_view(*owned).substr(v.start, v.length);
    if (values_listed) side.values_[v.position] = held;
    else side.last_value_ = held;
  }
  side.owned_values_ = std::move(owned);

  // Has to follow the loop above, which fills in the values that the numbers are taken out of.
  if (rules.tolerance) {
    text_numbers::NumbersOfLines taken = text_numbers::numbers_taken_out_of_all(side.all_values());
    side.values_without_numbers = std::move(taken.wordings);
    side.numbers = std::move(taken.numbers);
  }
  return side;
}

std::optional<std::vector<PendingLine>> Side::pending_lines(std::size_t first, std::size_t end,
                                                            std::size_t insert_position,
                                                            const CancelCheck& cancel) const {
  std::vector<PendingLine> pending;
  // An empty or reversed range reserves nothing; the unsigned difference would otherwise wrap to a
  // huge size.
  pending.reserve(end > first ? end - first : 0);
  for (std::size_t p = first; p < end; ++p) {
    if ((p - first) % PENDING_LINES_POLL == 0 && cancel()) return std::nullopt;
    const std::size_t index = line_of(p);
    const SourceLine line = lines[index];
    PendingLine& out = pending.emplace_back();
    out.compared = value(p);
    if (!values_without_numbers.empty()) {
      out.wording = values_without_numbers[p];
      out.numbers = numbers[p];
    }
    out.raw = line.text;
    out.line_number = index + 1;
    out.insert_position = insert_position;
    out.ending = line.ending;
    const std::size_t line_end = line.offset + line.text.size();
    // Finds the first range that ends after the line's start; a range that ends exactly there
    // belongs to earlier text and is passed over.
    auto range = std::upper_bound(ignored_ranges.begin(), ignored_ranges.end(), line.offset,
                                  [](std::size_t offset, const encodings::ByteRange& r) { return offset < r.end; });
    for (; range != ignored_ranges.end() && range->start < line_end; ++range) {
      // Clips the range to the line and counts it from the line's start. A range of 4 to 20 on a
      // line of 5 bytes at offset 10 becomes 0 to 5, so one range can show up on several lines.
      out.ignored_ranges.push_back(
          {std::max(range->start, line.offset) - line.offset, std::min(range->end, line_end) - line.offset});
    }
  }
  return pending;
}

std::vector<std::string_view> Side::all_values() const {
  if (!values_.empty()) return values_;
  std::vector<std::string_view> all;
  all.reserve(count_);
  for (std::size_t p = 0; p < count_; ++p) all.push_back(value(p));
  return all;
}

std::vector<std::size_t> Side::kept_lines() const {
  if (!kept.empty() || count_ == 0) return kept;
  std::vector<std::size_t> all(count_);
  for (std::size_t p = 0; p < all.size(); ++p) all[p] = p;
  return all;
}

// The first call stores the list in the line and later calls return that same list, so raw should
// not change once it has been read.
const std::vector<std::string_view>& PendingLine::words() {
  if (!words_) words_ = encodings::words(raw);
  return *words_;
}

const std::vector<char32_t>& PendingLine::characters() {
  if (!characters_) characters_ = leading_characters(raw);
  return *characters_;
}

}  // namespace quorvel::comparison::text
