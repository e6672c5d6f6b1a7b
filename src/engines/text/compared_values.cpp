#include "engines/text/compared_values.hpp"

#include <algorithm>

#include "core/syntax/comment_scanner.hpp"
#include "base/file_io/huge_pages.hpp"
#include "engines/text/normalisation.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::text {
namespace {

using encodings::is_unicode_white_space;

bool blank(std::string_view text) {
  // Most lines open with a printable ASCII character, which settles it without a walk.
  const auto first = text.empty() ? 0 : static_cast<unsigned char>(text.front());
  if (first > 0x20 && first < 0x80) return false;
  return encodings::trim(text).empty();
}

std::vector<ByteRange> comments_of(std::string_view text, const std::optional<std::string>& language) {
  if (!language) return {};
  const auto syntax = syntax::comment_syntax(*language);
  if (!syntax) return {};
  std::vector<ByteRange> skip;
  if (syntax->yaml_block_scalars) skip = yaml_block_scalars(text);
  return syntax::CommentScanner(*syntax, text, std::move(skip)).scan();
}

// The part of a comment on one line, with the whitespace that would be left behind: the space
// before a comment that follows code, or the space after one that opens the line.
ByteRange local_comment_range(const ByteRange& comment, const SourceLine& line) {
  const std::size_t line_end = line.offset + line.text.size();
  std::size_t start = comment.start > line.offset ? comment.start - line.offset : 0;
  std::size_t end = std::min(comment.end, line_end) - line.offset;
  const std::string_view before = line.text.substr(0, start);
  if (comment.start > line.offset && !blank(before)) {
    start = encodings::trim_end(before).size();
  } else {
    end = line.text.size() - encodings::trim_start(line.text.substr(end)).size();
  }
  return {start, end};
}

// The line without the local ranges, which may overlap and nest.
void kept_text(std::string_view line, std::span<const ByteRange> ranges, std::string& out) {
  out.clear();
  std::size_t cursor = 0;
  for (const ByteRange& range : ranges) {
    if (range.start > cursor) out.append(line.substr(cursor, range.start - cursor));
    cursor = std::max(cursor, range.end);
  }
  if (cursor < line.size()) out.append(line.substr(cursor));
}

constexpr auto by_start_then_end = [](const ByteRange& a, const ByteRange& b) {
  return a.start < b.start || (a.start == b.start && a.end < b.end);
};

// A line has a few ranges, mostly in order already: sorted by insertion, stably, without the
// temporary buffer a library sort would allocate for every line.
void sort_few(std::vector<ByteRange>& ranges) {
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    const ByteRange range = ranges[i];
    std::size_t j = i;
    for (; j > 0 && by_start_then_end(range, ranges[j - 1]); --j) ranges[j] = ranges[j - 1];
    ranges[j] = range;
  }
}

// The removed ranges of a text, gathered line by line. Their number is not known beforehand: the
// room first reserved is small, and when it runs out it is grown to what the rate so far projects
// for the whole text, so that a large text is copied once, early, and its block touched only as
// far as it is filled.
class RemovedRanges {
 public:
  RemovedRanges(std::vector<ByteRange>& ranges, std::size_t text_size, std::size_t line_count)
      : ranges_(ranges), text_size_(text_size) {
    ranges_.reserve(line_count / 32 + first_room);
  }

  // Adds a range, joining it to the last one when it follows on from it; ranges of a comment that
  // spans lines come again out of order and are sorted at the end. `done` is the offset in the
  // text reached so far.
  void add(const ByteRange& range, std::size_t done) {
    if (!ranges_.empty() && range.start >= ranges_.back().start && range.start <= ranges_.back().end) {
      ranges_.back().end = std::max(ranges_.back().end, range.end);
      return;
    }
    if (ranges_.size() == ranges_.capacity()) grow(done);
    ranges_.push_back(range);
  }

 private:
  static constexpr std::size_t first_room = 1024;

  void grow(std::size_t done) {
    const std::size_t size = ranges_.size();
    std::size_t room = 2 * size;
    if (done > 0 && done < text_size_) {
      // A quarter more than the rate so far asks for, in case the rest of the text has more.
      const double projected = static_cast<double>(size) * static_cast<double>(text_size_) / static_cast<double>(done);
      room = std::max(room, static_cast<std::size_t>(projected * 1.25) + first_room);
    }
    // The new block is given huge pages before the ranges are copied into it.
    std::vector<ByteRange> bigger;
    file_io::reserve_on_huge_pages(bigger, room);
    bigger.assign(ranges_.begin(), ranges_.end());
    ranges_.swap(bigger);
  }

  std::vector<ByteRange>& ranges_;
  std::size_t text_size_;
};

void merge_in_place(std::vector<ByteRange>& ranges) {
  if (std::is_sorted(ranges.begin(), ranges.end(), by_start_then_end)) return;
  std::stable_sort(ranges.begin(), ranges.end(), by_start_then_end);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (kept > 0 && ranges[i].start <= ranges[kept - 1].end)
      ranges[kept - 1].end = std::max(ranges[kept - 1].end, ranges[i].end);
    else
      ranges[kept++] = ranges[i];
  }
  ranges.resize(kept);
}

}  // namespace

ComparedValues compared_values(std::string_view text, std::span<const SourceLine> lines,
                               const text_rules::TextRules& rules) {
  ComparedValues result;
  // Every line gets a span and nearly every byte of the text a byte of storage: on huge pages a
  // large text costs a few page faults instead of tens of thousands.
  file_io::reserve_on_huge_pages(result.spans, lines.size());
  file_io::reserve_on_huge_pages(result.storage, text.size());
  // Normalises into the storage; a value the rules leave blank is taken back out.
  const auto add_normalised = [&](std::string_view kept, bool ruled) {
    const std::size_t start = result.storage.size();
    transform_into(kept, rules.options(), result.storage);
    const std::string_view value = std::string_view(result.storage).substr(start);
    if (ruled && blank(value)) {
      result.storage.resize(start);
      return false;
    }
    result.spans.push_back({start, value.size()});
    return true;
  };
  if (!rules.removes_text()) {
    for (const SourceLine& line : lines) add_normalised(line.text, false);
    return result;
  }
  const std::vector<ByteRange> comments = comments_of(text, rules.comment_language);
  RemovedRanges removed(result.removed, text.size(), lines.size());
  std::vector<ByteRange> local;  // of the line, within its text
  std::vector<ByteRange> own;    // of the line, within the whole text
  std::string kept;
  std::size_t cursor = 0;
  for (const SourceLine& line : lines) {
    const std::size_t line_end = line.offset + line.text.size();
    const ByteRange whole_line{line.offset, line_end + ending_length(line.ending)};
    while (cursor < comments.size() && comments[cursor].end <= line.offset) ++cursor;
    if (rules.line_patterns && rules.line_patterns->matches_any(line.text)) {
      result.spans.push_back({ComparedValues::absent, 0});
      removed.add(whole_line, line.offset);
      continue;
    }
    local.clear();
    own.clear();
    for (std::size_t c = cursor; c < comments.size() && comments[c].start < line_end; ++c) {
      own.push_back(comments[c]);
      local.push_back(local_comment_range(comments[c], line));
    }
    rules.push_text_matches(line.text, local);
    if (local.empty()) {
      add_normalised(line.text, false);
      continue;
    }
    sort_few(local);
    kept_text(line.text, local, kept);
    // The ranges go in in order where they can, which spares the sort at the end.
    if (add_normalised(kept, true)) {
      // Without a comment on the line its ranges are sorted already and go straight in.
      const bool commented = !own.empty();
      for (const ByteRange& range : local) {
        const ByteRange in_text{line.offset + range.start, line.offset + range.end};
        if (commented)
          own.push_back(in_text);
        else
          removed.add(in_text, line.offset);
      }
      sort_few(own);
    } else {
      result.spans.push_back({ComparedValues::absent, 0});
      removed.add(whole_line, line.offset);
    }
    for (const ByteRange& range : own) removed.add(range, line.offset);
  }
  merge_in_place(result.removed);
  return result;
}

std::vector<ByteRange> yaml_block_scalars(std::string_view text) {
  std::vector<ByteRange> blocks;
  bool inside = false;
  std::size_t block_start = 0;
  std::size_t header_indent = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t next = feed == std::string_view::npos ? text.size() : feed + 1;
    std::string_view content = text.substr(start, next - start);
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
    const std::size_t indent = std::min(content.find_first_not_of(' '), content.size());
    if (inside && (blank(content) || indent > header_indent)) {
      start = next;
      continue;
    }
    if (inside) {
      blocks.push_back({block_start, start});
      inside = false;
    }
    if (encodings::trim_start(content).starts_with('#')) {
      start = next;
      continue;
    }
    std::string_view code = content.substr(0, content.find(" #"));
    code = encodings::trim_end(code);
    std::size_t at = code.size();
    for (int passed = 0; passed < 2 && at > 0; ++passed) {
      const char c = code[at - 1];
      if (!((c >= '1' && c <= '9') || c == '+' || c == '-')) break;
      --at;
    }
    const bool indicator = at > 0 && (code[at - 1] == '|' || code[at - 1] == '>');
    if (indicator) {
      const std::size_t mark = at - 1;
      const bool spaced = mark == 0 || code[mark - 1] == ' ' || code[mark - 1] == '\t';
      const std::string_view before = encodings::trim(code.substr(0, mark));
      const bool keyed = before.empty() || before == "---" || before == "-" || before == ":" ||
                         before.ends_with(':') || before.ends_with(" -");
      if (spaced && keyed) {
        inside = true;
        block_start = next;
        header_indent = indent;
      }
    }
    start = next;
  }
  if (inside && block_start < text.size()) blocks.push_back({block_start, text.size()});
  return blocks;
}

}  // namespace quorvel::comparison::text
