/*
 * Reads a target file as text and applies one file's hunks to it in memory; nothing here writes to
 * disk. apply_hunks stores the text, cuts it into line views and gives them to HunkWalk, which
 * searches for each hunk's old lines, copies the lines before them and writes the changed ones.
 * Two values pass from hunk to hunk: how many target lines are used up, above which no later hunk
 * may go, and the offset of the last hunk placed. A failed hunk changes neither and is kept as
 * patch text for the reject list.
 */
#include "engines/patch/apply_hunks.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/errors/app_error.hpp"
#include "detection/sources/fingerprint.hpp"
#include "detection/sources/read_source.hpp"
#include "engines/patch/hunks.hpp"
#include "engines/patch/internal/disk.hpp"

namespace quorvel::patch {

namespace {

using errors::AppError;
using parse::Hunk;
using parse::HunkLine;
using parse::LineKind;

constexpr std::string_view not_text_sentence = "The file is not a text file, so a patch cannot change it";
constexpr std::string_view could_not_change = "Failed: the file could not be changed.";
constexpr std::string_view already_in_file = "Failed: its changes are already in the file.";
constexpr auto not_found_description = "Failed: the lines it changes were not found near line {}.";
constexpr auto applied_at = "Applied at line {}";
constexpr auto away_from_expected = ", {} {} where the patch expected it";
constexpr auto left_unchecked = ", without checking {} of unchanged lines at its ends (fuzz {})";
constexpr std::string_view endings_adapted =
    " Its lines were matched apart from their line endings or a byte order mark, and added with the file's own "
    "line endings.";
constexpr unsigned largest_fuzz = 2;
// Line numbers beyond any file a patch is applied to; larger starts are read as this.
constexpr std::uint64_t farthest_line = std::uint64_t{1} << 62;

std::string lines_phrase(std::uint64_t count) { return fmt::format("{} line{}", count, count == 1 ? "" : "s"); }

// What a hunk asks of the text.
struct Shape {
  // Views of the hunk's own text, so a Shape must not outlive its hunk.
  std::vector<std::string_view> old_lines;  // context and removed, in order
  std::size_t leading = 0;                  // context lines before the first change
  std::size_t trailing = 0;                 // context lines after the last change
  bool has_changes = false;
  bool has_added = false;
  bool has_removed = false;
};

Shape shape_of(const Hunk& hunk) {
  Shape shape;
  for (const HunkLine& line : hunk.lines) {
    if (line.kind != LineKind::added) shape.old_lines.push_back(line.text);
    if (line.kind == LineKind::added) shape.has_added = true;
    if (line.kind == LineKind::removed) shape.has_removed = true;
  }
  shape.has_changes = shape.has_added || shape.has_removed;
  const auto first_change = std::ranges::find_if(hunk.lines, [](const HunkLine& l) { return l.kind != LineKind::context; });
  shape.leading = static_cast<std::size_t>(first_change - hunk.lines.begin());
  const auto last_change = std::find_if(hunk.lines.rbegin(), hunk.lines.rend(),
                                        [](const HunkLine& l) { return l.kind != LineKind::context; });
  // In a hunk of context alone, leading already counts every line; the cap then brings trailing to
  // 0, so that no line is counted at both ends.
  shape.trailing = std::min(static_cast<std::size_t>(last_change - hunk.lines.rbegin()),
                            shape.old_lines.size() - shape.leading);
  return shape;
}

// Where a hunk was placed, and how.
struct Placement {
  // Counted from 0 in the target's lines. With left_out_start lines unchecked, the hunk itself
  // begins that many lines higher.
  std::size_t position = 0;  // of the first old line compared
  std::size_t left_out_start = 0;
  std::size_t left_out_end = 0;
  unsigned fuzz = 0;
  bool loose = false;
};

// The text being written: target lines copied in runs, added lines one by one, and the file's own
// line ending put in front of anything that follows a line without one.
class Output {
 public:
  Output(std::size_t reserve, std::string_view ending) : ending_(ending) { text_.reserve(reserve); }

  void put(std::string_view text, bool newline) {
    separate();
    text_ += text;
    if (newline) text_ += '\n';
  }

  void put_added(std::string_view text, bool carriage_return, bool newline) {
    separate();
    text_ += text;
    if (carriage_return) text_ += '\r';
    if (newline) text_ += '\n';
  }

  // The target lines [from, to): consecutive in the text, so copied as one run.
  void copy(std::span<const hunks::TargetLine> lines, std::size_t from, std::size_t to) {
    // An empty range has to return before separate(), which would otherwise end an open last line
    // that nothing follows, such as an added "c" marked as having no newline.
    if (from >= to) return;
    separate();
    const hunks::TargetLine& last = lines[to - 1];
    const char* begin = lines[from].text.data();
    // The line feed lies just past the text view, so the last line needs one byte more if it has
    // one. A carriage return is already part of the text.
    const char* end = last.text.data() + last.text.size() + (last.newline ? 1 : 0);
    text_.append(begin, end);
  }

  std::string take() { return std::move(text_); }

 private:
  void separate() {
    if (!text_.empty() && text_.back() != '\n') text_ += ending_;
  }

  std::string text_;
  std::string_view ending_;
};

// True when CRLF ends more than half of the lines that have a line feed. A tie counts as LF: two
// of four gives 4 < 4, which is false, as is 0 < 0 for an empty text. A last line without a line
// feed is not counted.
bool crlf_is_the_ending(std::span<const hunks::TargetLine> lines) {
  std::size_t with_line_feed = 0;
  std::size_t with_carriage_return = 0;
  for (const hunks::TargetLine& line : lines) {
    if (!line.newline) continue;
    ++with_line_feed;
    if (line.text.ends_with('\r')) ++with_carriage_return;
  }
  return with_line_feed < 2 * with_carriage_return;
}

std::string placed_description(std::uint64_t line, std::int64_t offset, unsigned fuzz, bool adapted) {
  std::string text = fmt::format(applied_at, line);
  if (offset != 0) {
    // Subtracting in unsigned arithmetic gives the size of any negative offset without signed
    // overflow: -1 becomes 1.
    const std::uint64_t distance = offset < 0 ? 0 - static_cast<std::uint64_t>(offset) : static_cast<std::uint64_t>(offset);
    text += fmt::format(away_from_expected, lines_phrase(distance), offset < 0 ? "above" : "below");
  }
  if (fuzz != 0) text += fmt::format(left_unchecked, lines_phrase(fuzz), fuzz);
  text += '.';
  if (adapted) text += endings_adapted;
  return text;
}

domain::PatchHunkResult failed_result(const Hunk& hunk, std::size_t index, std::string description) {
  domain::PatchHunkResult result;
  result.index = index + 1;
  result.header = hunk.header();
  result.status = "failed";
  result.description = std::move(description);
  return result;
}

// Applies one file's hunks in order; a hunk placed earlier bounds where later ones may go.
class HunkWalk {
 public:
  // crlf_ must stay declared before out_: members are initialised in the order of their
  // declaration, and the ending given to out_ depends on it.
  HunkWalk(PlannedFile& file, std::span<const hunks::TargetLine> lines)
      : file_(file),
        lines_(lines),
        index_(lines),
        crlf_(crlf_is_the_ending(lines)),
        out_(file.original_text.size(), crlf_ ? "\r\n" : "\n") {}

  void apply(std::span<const Hunk> all) {
    file_.preview.hunks.clear();
    file_.rejected_hunks.clear();
    std::size_t failed = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const Hunk& hunk = all[i];
      auto result = apply_one(hunk, i);
      if (result.status == "failed") {
        ++failed;
        file_.rejected_hunks.push_back(hunk.to_patch_text());
      }
      file_.preview.hunks.push_back(std::move(result));
    }
    // Copies what follows the last placed hunk. If every hunk failed, cursor_ is still 0 and the
    // whole text is copied, so patched_text equals original_text.
    out_.copy(lines_, cursor_, lines_.size());
    file_.patched_text = out_.take();
    file_.preview.status = failed == 0 ? "applied" : failed == all.size() ? "failed" : "partial";
  }

 private:
  domain::PatchHunkResult apply_one(const Hunk& hunk, std::size_t index) {
    const Shape shape = shape_of(hunk);
    // Turns the patch's line number into an index from 0. A hunk without old lines goes after the
    // line it names, hence the extra 1: "-2,0" gives 2, behind the second line, while "-2" gives
    // 1. The cap on old_start keeps the cast and the sums after it in range.
    const std::int64_t base =
        static_cast<std::int64_t>(std::min(hunk.old_start, farthest_line)) - 1 + (hunk.old_count == 0 ? 1 : 0);
    const std::int64_t expected = base + delta_;
    const auto placement = search(shape, expected);
    if (!placement) {
      const bool present = shape.has_changes && new_side_present(hunk, expected);
      return failed_result(hunk, index,
                           present ? std::string(already_in_file)
                                   : fmt::format(not_found_description, std::max<std::uint64_t>(hunk.old_start, 1)));
    }
    const auto window = std::span(hunk.lines).subspan(
        placement->left_out_start, hunk.lines.size() - placement->left_out_start - placement->left_out_end);
    // Additions need this second check because a hunk that removes nothing can still be placed
    // after it was applied: "@@ -0,0 +1,2 @@" has no old lines that could fail to match.
    if (shape.has_added && !shape.has_removed && already_applied(window, placement->position))
      return failed_result(hunk, index, std::string(already_in_file));

    out_.copy(lines_, cursor_, placement->position);
    std::size_t target = placement->position;
    for (const HunkLine& line : window) {
      if (line.kind == LineKind::context) {
        // Context comes from the target and not from the hunk, so lines matched loosely keep their
        // own line ending and byte order mark.
        out_.put(lines_[target].text, lines_[target].newline);
        ++target;
      } else if (line.kind == LineKind::removed) {
        ++target;
      } else if (!placement->loose) {
        out_.put(line.text, !line.no_newline);
      } else {
        std::string_view text = line.text;
        // One carriage return at most is taken off, and one is put back only if CRLF is the file's
        // ending. A CRLF patch thus adds LF lines to an LF file.
        if (text.ends_with('\r')) text.remove_suffix(1);
        out_.put_added(text, crlf_ && !line.no_newline, !line.no_newline);
      }
    }
    cursor_ = target;

    // Where the whole hunk would begin, counting the lines left out at its start. It can fall
    // below 0 when a match at the very top has lines left out before it, so the line number shown
    // is held at 1 or more.
    const std::int64_t start =
        static_cast<std::int64_t>(placement->position) - static_cast<std::int64_t>(placement->left_out_start);
    domain::PatchHunkResult result;
    result.index = index + 1;
    result.header = hunk.header();
    result.line = static_cast<std::uint64_t>(std::max<std::int64_t>(start, 0)) + 1;
    // Measured from the patch's own line number and not from the expected place, so a hunk that
    // merely follows an earlier shift still reports it.
    result.offset = start - base;
    result.fuzz = placement->fuzz;
    result.line_endings_adapted = placement->loose && shape.has_changes;
    result.status = result.fuzz != 0 ? "fuzz" : result.offset != 0 ? "offset" : "applied";
    result.description = placed_description(*result.line, result.offset, placement->fuzz, result.line_endings_adapted);
    // Replaces the old value instead of adding to it, since each offset is already measured from
    // the patch's numbers: two hunks that both stand three lines lower give 3 and 3, not 6.
    delta_ = result.offset;
    return result;
  }

  // Tries fuzz 0, 1 and 2 in turn, and at each one an exact match before a loose one. A loose
  // match of all lines therefore wins over an exact match that leaves lines unchecked. Only
  // context at the ends is ever left out, as start and end are capped by leading and trailing.
  std::optional<Placement> search(const Shape& shape, std::int64_t expected) {
    const std::span<const std::string_view> old_lines(shape.old_lines);
    for (unsigned fuzz = 0; fuzz <= largest_fuzz; ++fuzz) {
      const std::size_t start = std::min<std::size_t>(shape.leading, fuzz);
      const std::size_t end = std::min<std::size_t>(shape.trailing, fuzz);
      // Fuzz is pointless when there is no context to leave out, and must not leave out all old
      // lines: with nothing left to compare, any place would do. Two context lines around an
      // addition are such a case, as 1 + 1 >= 2.
      if (fuzz > 0 && (start + end == 0 || (!old_lines.empty() && start + end >= old_lines.size()))) {
        if (fuzz < largest_fuzz) continue;
        return std::nullopt;
      }
      const auto searched = old_lines.subspan(start, old_lines.size() - start - end);
      for (const bool loose : {false, true}) {
        // Leaving out start lines moves the place to look for down by as many lines.
        if (auto position = hunks::find(lines_, index_, searched, expected + static_cast<std::int64_t>(start), cursor_, loose))
          return Placement{*position, start, end, fuzz, loose};
      }
    }
    return std::nullopt;
  }

  // An added-only hunk whose lines already stand where it would put them.
  bool already_applied(std::span<const HunkLine> window, std::size_t position) const {
    const bool has_context = std::ranges::any_of(window, [](const HunkLine& l) { return l.kind == LineKind::context; });
    std::size_t at = position;
    if (has_context) {
      // The position is that of the first context line, so the window begins higher by the number
      // of added lines before it: context found at index 1 behind one added line gives 0.
      const auto first_other =
          std::ranges::find_if(window, [](const HunkLine& l) { return l.kind != LineKind::added; });
      const auto added_first = static_cast<std::size_t>(first_other - window.begin());
      if (position < added_first) return false;
      at = position - added_first;
    }
    // Lines before cursor_ were used by earlier hunks and cannot show that this one is present.
    if (at < cursor_ || at + window.size() > lines_.size()) return false;
    for (std::size_t i = 0; i < window.size(); ++i)
      if (!hunks::same(lines_[at + i].text, window[i].text, true)) return false;
    return true;
  }

  // Looks for the lines the hunk would have left behind, its context and additions, once its old
  // lines were not found.
  bool new_side_present(const Hunk& hunk, std::int64_t expected) {
    std::vector<std::string_view> new_side;
    for (const HunkLine& line : hunk.lines)
      if (line.kind != LineKind::removed) new_side.push_back(line.text);
    const std::int64_t from = std::max(expected, static_cast<std::int64_t>(cursor_));
    for (const bool loose : {false, true})
      if (hunks::find(lines_, index_, new_side, from, cursor_, loose)) return true;
    return false;
  }

  PlannedFile& file_;
  std::span<const hunks::TargetLine> lines_;
  hunks::LineIndex index_;
  bool crlf_;
  Output out_;
  std::size_t cursor_ = 0;
  std::int64_t delta_ = 0;
};

}  // namespace

std::string target_too_large() {
  return fmt::format(internal::too_large_sentence, largest_target / internal::bytes_per_mib);
}

std::variant<TargetText, std::string> read_target(const std::filesystem::path& path) {
  struct stat status {};
  // Spares reading a file that is too large. If stat fails, the open below is left to report the
  // error.
  if (::stat(path.c_str(), &status) == 0 && static_cast<std::uint64_t>(status.st_size) > largest_target) return target_too_large();
  auto file = sources::open_to_read(path);
  if (!file) return AppError::for_source(std::move(file.error()), path.native(), std::nullopt).describe();
  // Asks for one byte beyond the limit, so a file that grew since the stat is noticed without
  // reading all of it.
  auto bytes = file->read_rest(largest_target + 1);
  if (!bytes) return AppError::for_source(AppError::io(bytes.error()), path.native(), std::nullopt).describe();
  if (bytes->size() > largest_target) return target_too_large();
  // The fingerprint of the bytes read is the file's: the file is not read a second time for it.
  std::string fingerprint = sources::fingerprint_bytes(*bytes);
  // The bytes are moved away here, so the fingerprint has to be taken before.
  auto decoded = sources::decode_text_bytes_in_place(std::move(*bytes));
  if (!decoded || !*decoded) return std::string(not_text_sentence);
  return TargetText{std::move((*decoded)->first), std::move((*decoded)->second), std::move(fingerprint)};
}

void apply_hunks(PlannedFile& file, std::span<const Hunk> hunks, std::string text) {
  // The text must be in its final place before it is cut: the lines are views into original_text,
  // and moving the string afterwards could leave them dangling.
  file.original_text = std::move(text);
  const auto lines = hunks::cut_lines(file.original_text);
  HunkWalk(file, lines).apply(hunks);
}

void reject_whole_file(PlannedFile& file, std::span<const Hunk> hunks) {
  // Does nothing without a problem, or when hunk results exist already, so results from
  // apply_hunks are not added to a second time.
  if (!file.preview.problem || !file.preview.hunks.empty()) return;
  file.rejected_hunks.clear();
  for (std::size_t i = 0; i < hunks.size(); ++i) {
    file.preview.hunks.push_back(failed_result(hunks[i], i, std::string(could_not_change)));
    file.rejected_hunks.push_back(hunks[i].to_patch_text());
  }
  file.preview.status = "failed";
}

void refuse(PlannedFile& file, std::string sentence) {
  file.preview.problem = std::move(sentence);
  file.preview.status = "failed";
  for (domain::PatchHunkResult& result : file.preview.hunks) {
    result.status = "failed";
    // The hunk no longer stands anywhere, so its place goes back to empty. rejected_hunks is left
    // as it was.
    result.line.reset();
    result.offset = 0;
    result.fuzz = 0;
    result.description = std::string(could_not_change);
  }
}

}  // namespace quorvel::patch
