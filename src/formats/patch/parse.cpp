/*
 * Splits patch text into file sections and their hunks. Reader moves a Position through the text:
 * each section or hunk reader takes the position where its part starts and returns the one after
 * it, and the first error ends the run. Lines outside sections are skipped. Git sections collect
 * paths and extended headers first, plain ones open with their "---" and "+++" lines, and both
 * leave the hunks to read_hunks. Hunk lines are views into the parsed text, while paths and modes
 * are copies. The free functions after Reader decode header values and recognise epoch times.
 */
#include "formats/patch/parse.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "formats/patch/binary/literal.hpp"

namespace quorvel::patch::parse {

namespace {

using errors::AppError;

constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
constexpr std::string_view not_a_patch_message =
    "The file is not a patch: it has no `---` and `+++` file headers or `diff --git` lines";
constexpr auto invalid_header_message = "Line {} of the patch is not a valid hunk header: {}";
constexpr auto hunk_too_large_message = "Line {} of the patch: the hunk is larger than a patch is read for";
// Filled in by `incomplete` in read_hunk, whose arguments must keep this order: hunk line, reason,
// then lines seen and counted for the old and the new side.
constexpr auto incomplete_hunk_message =
    "The hunk at line {} of the patch is incomplete: {} after {} of its {} original and {} of its {} new lines";
constexpr std::string_view patch_ends_reason = "the patch ends";
constexpr auto not_part_reason = "line {} is not part of a hunk";
constexpr auto more_lines_reason = "line {} adds more lines than the header counts";

constexpr std::string_view git_keyword = "diff --git ";
constexpr std::size_t shortest_git_line = 10;  // a git line is longer than this
constexpr std::size_t shortest_file_line = 4;
constexpr std::int64_t seconds_per_day = 86'400;
constexpr std::int64_t earliest_epoch = -43'200;  // twelve hours behind
constexpr std::int64_t latest_epoch = 50'400;     // fourteen hours ahead
constexpr std::int64_t quarter_hour = 900;

// Takes off one "\r" at most, so a line ending in two keeps the first.
std::string_view without_cr(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string_view trim(std::string_view text) { return encodings::trim_unicode_white_space(text); }
std::string_view trim_start(std::string_view text) { return encodings::trim_unicode_white_space_start(text); }
std::string_view trim_end(std::string_view text) { return encodings::trim_unicode_white_space_end(text); }

AppError patch_failed(std::string message) { return AppError::with_text(AppError::Kind::PatchFailed, std::move(message)); }

// Folds ASCII letters only, so the result does not depend on the locale.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::optional<std::uint64_t> unsigned_number(std::string_view text) {
  // std::from_chars takes no plus sign, so one is removed here. A second sign, a space, trailing
  // text or a value above 64 bits gives no number.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> signed_number(std::string_view text) {
  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

// A path of a header line: the unquoted value when it is quoted, else the text itself.
std::string header_value_path(std::string_view value) {
  value = trim_end(value);
  // Text after the closing quote is dropped. Without a closing quote the value is kept as it
  // stands, opening quote included.
  if (value.starts_with('"'))
    if (auto quoted = split_quoted(value)) return std::move(quoted->first);
  return std::string(value);
}

// Wide enough for any three 64-bit parts of a time, so that no input overflows.
__extension__ using WideSeconds = __int128;

// "HH:MM:SS" with an optional fraction of zeros: the seconds it says.
std::optional<WideSeconds> seconds_of_time(std::string_view time) {
  if (const std::size_t dot = time.find('.'); dot != std::string_view::npos) {
    // Accepts "00:00:00.000000000", and also a dot with nothing after it; any other digit in the
    // fraction means the time is not a whole second.
    if (time.substr(dot + 1).find_first_not_of('0') != std::string_view::npos) return std::nullopt;
    time = time.substr(0, dot);
  }
  std::int64_t parts[3] = {};
  std::size_t count = 0;
  while (true) {
    // Checked before the part is stored, since the array has three places: a fourth part such as
    // in "1:2:3:4" is refused here.
    if (count == 3) return std::nullopt;
    const std::size_t colon = time.find(':');
    const auto part = signed_number(time.substr(0, colon));
    if (!part) return std::nullopt;
    parts[count++] = *part;
    if (colon == std::string_view::npos) break;
    time.remove_prefix(colon + 1);
  }
  if (count != 3) return std::nullopt;
  return WideSeconds{parts[0]} * 3'600 + WideSeconds{parts[1]} * 60 + WideSeconds{parts[2]};
}

// "+HHMM" or "-HHMM" as seconds east of UTC.
std::optional<std::int64_t> zone_seconds(std::string_view zone) {
  // The exact size makes the four digit reads below valid, and rules out a zone with a colon such
  // as "+01:00".
  if (zone.size() != 5 || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
  const std::string_view digits = zone.substr(1);
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const std::int64_t hours = (digits[0] - '0') * 10 + (digits[1] - '0');
  const std::int64_t minutes = (digits[2] - '0') * 10 + (digits[3] - '0');
  // "-0530" gives 5 * 3,600 + 30 * 60 = 19,800, returned as -19,800.
  const std::int64_t seconds = hours * 3'600 + minutes * 60;
  return zone[0] == '-' ? -seconds : seconds;
}

// Reads one patch text: lines are found on demand, so that a patch of many short lines costs no
// table of all its lines.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::expected<std::vector<FilePatch>, AppError> run() {
    Position at{0, 1};
    while (exists(at)) {
      const std::string_view core = without_cr(line(at));
      // Tested before the plain file headers, because a git section reads its own "---" and "+++"
      // lines and would otherwise be split from its extended headers.
      if (core.size() > shortest_git_line && core.starts_with(git_keyword)) {
        auto next = git_section(at);
        if (!next) return std::unexpected(next.error());
        at = *next;
        continue;
      }
      if (starts_file_headers(at)) {
        auto next = plain_section(at);
        if (!next) return std::unexpected(next.error());
        at = *next;
        continue;
      }
      at = advance(at);
    }
    // A single git line is enough to make a section, even with no hunks after it; text without any
    // section is an error, not an empty result.
    if (sections_.empty()) return std::unexpected(patch_failed(std::string(not_a_patch_message)));
    // Moves the collected sections out, so a Reader is good for one run.
    return std::move(sections_);
  }

 private:
  // The byte offset where a line starts and its number, from 1. It is a small value that is passed
  // by copy, so looking ahead does not move the caller.
  struct Position {
    std::size_t offset;
    std::uint64_t number;
  };

  // A final "\n" does not start another line: after "a\n" the offset is 2, equal to the text size,
  // and nothing exists there.
  bool exists(Position at) const { return at.offset < text_.size(); }

  // The line at a position, without its "\n".
  std::string_view line(Position at) const {
    const std::string_view rest = text_.substr(at.offset);
    return rest.substr(0, rest.find('\n'));
  }

  Position advance(Position at) const {
    const std::size_t end = text_.find('\n', at.offset);
    // An unterminated last line leads to the end of the text, where exists turns false and the
    // loops stop.
    return Position{end == std::string_view::npos ? text_.size() : end + 1, at.number + 1};
  }

  // A "--- " line directly followed by a "+++ " line.
  bool starts_file_headers(Position at) const {
    const std::string_view core = without_cr(line(at));
    if (core.size() < shortest_file_line || !core.starts_with("--- ")) return false;
    // Both lines are required, so that a lone "--- " line in the prose around a patch does not
    // open a section.
    const Position next = advance(at);
    if (!exists(next)) return false;
    const std::string_view following = without_cr(line(next));
    return following.size() >= shortest_file_line && following.starts_with("+++ ");
  }

  // The caller must have checked starts_file_headers, which guarantees that both lines exist and
  // hold the four characters cut off here.
  std::expected<Position, AppError> plain_section(Position at) {
    FilePatch section;
    section.line = at.number;
    const std::string_view old_header = line(at).substr(4);
    const std::string_view new_header = line(advance(at)).substr(4);
    section.old_path = header_path(old_header);
    section.new_path = header_path(new_header);
    // A side without a path was written as the null device. If both sides are, the operation stays
    // modify.
    if (section.new_path && !section.old_path) section.operation = FileOperation::add;
    else if (section.old_path && !section.new_path) section.operation = FileOperation::delete_;
    auto end = read_hunks(section, advance(advance(at)));
    if (!end) return std::unexpected(end.error());
    // Some diff tools name a file that does not exist on one side and give it an epoch time
    // instead of using the null device. The time alone is not proof, so the hunks must agree,
    // which is why this comes after read_hunks.
    if (section.operation == FileOperation::modify) {
      // Also true when there are no hunks, in which case the epoch time alone decides.
      const auto all = [&](auto count) { return std::ranges::all_of(section.hunks, count); };
      const auto old_stamp = header_timestamp(old_header);
      const auto new_stamp = header_timestamp(new_header);
      // For example, "@@ -0,0 +1,3 @@" in every hunk counts no old lines, so the file is new and
      // its old path is dropped.
      if (old_stamp && is_epoch(*old_stamp) && all([](const Hunk& h) { return h.old_count == 0; })) {
        section.operation = FileOperation::add;
        section.old_path.reset();
      } else if (new_stamp && is_epoch(*new_stamp) && all([](const Hunk& h) { return h.new_count == 0; })) {
        section.operation = FileOperation::delete_;
        section.new_path.reset();
      }
    }
    sections_.push_back(std::move(section));
    return *end;
  }

  std::expected<Position, AppError> git_section(Position at) {
    FilePatch section;
    section.git = true;
    section.line = at.number;
    // These paths are provisional: a "---" and "+++" pair further down replaces them. They remain
    // for sections without that pair, such as pure renames, mode changes and binary files.
    read_git_paths(without_cr(without_cr(line(at)).substr(git_keyword.size())), section);
    Position here = advance(at);
    while (exists(here)) {
      const std::string_view raw = line(here);
      const std::string_view core = without_cr(raw);
      // Looked for before the extended headers. Once the hunks are read the section is over,
      // whatever follows.
      if (starts_file_headers(here)) {
        section.old_path = header_path(raw.substr(4));
        section.new_path = header_path(line(advance(here)).substr(4));
        auto end = read_hunks(section, advance(advance(here)));
        if (!end) return std::unexpected(end.error());
        here = *end;
        break;
      }
      // Hunks directly after the extended headers are read too; the paths then stay those of the
      // git line.
      if (core.starts_with("@@ ")) {
        auto end = read_hunks(section, here);
        if (!end) return std::unexpected(end.error());
        here = *end;
        break;
      }
      // A line that is no extended header ends the section. Unless it opens a binary part, `here`
      // still points at it, so run looks at it again as a possible start of a section.
      if (!read_extended_header(core, section)) {
        if (core.starts_with("Binary files ")) {
          section.binary = true;
          here = next_git_line(advance(here));
        } else if (core == "GIT binary patch") {
          section.binary = true;
          here = read_binary_patch(advance(here), section);
        }
        break;
      }
      here = advance(here);
    }
    // The git line names both sides even for a new or deleted file. The side that does not exist
    // is cleared only now, when no later header can set it again.
    if (section.operation == FileOperation::add) section.old_path.reset();
    if (section.operation == FileOperation::delete_) section.new_path.reset();
    sections_.push_back(std::move(section));
    return here;
  }

  // One line of a git section's extended header; false for a line that is not one.
  static bool read_extended_header(std::string_view core, FilePatch& section) {
    const auto value = [&](std::string_view keyword) -> std::optional<std::string_view> {
      if (!core.starts_with(keyword)) return std::nullopt;
      return core.substr(keyword.size());
    };
    const auto mode = [](std::string_view text) { return std::string(trim(text)); };
    // The keywords keep their trailing space, so the rest of the line is the value. No keyword is
    // a prefix of another, so the order of the branches does not matter.
    if (auto v = value("old mode ")) section.old_mode = mode(*v);
    else if (auto v = value("new mode ")) section.new_mode = mode(*v);
    else if (auto v = value("deleted file mode ")) {
      section.operation = FileOperation::delete_;
      // A deleted file has only an old mode, and a new file, below, only a new one.
      section.old_mode = mode(*v);
    } else if (auto v = value("new file mode ")) {
      section.operation = FileOperation::add;
      section.new_mode = mode(*v);
    } else if (auto v = value("rename from ")) {
      section.operation = FileOperation::rename;
      section.from_path = header_value_path(*v);
    } else if (auto v = value("rename to ")) {
      section.operation = FileOperation::rename;
      section.to_path = header_value_path(*v);
    } else if (auto v = value("copy from ")) {
      section.operation = FileOperation::copy;
      section.from_path = header_value_path(*v);
    } else if (auto v = value("copy to ")) {
      section.operation = FileOperation::copy;
      section.to_path = header_value_path(*v);
    } else if (auto v = value("index ")) {
      read_index(*v, section);
    } else if (!core.starts_with("similarity index ") && !core.starts_with("dissimilarity index ")) {
      // Reached by lines that fit no keyword. The two similarity lines are accepted above without
      // storing their value.
      return false;
    }
    return true;
  }

  static void read_index(std::string_view text, FilePatch& section) {
    const auto words = encodings::unicode_white_space_words(text);
    if (words.empty()) return;
    // "1a2b..3c4d 100644" gives the ids "1a2b" and "3c4d", and the second word as mode. Without
    // the dots no id is set.
    if (const std::size_t dots = words[0].find(".."); dots != std::string_view::npos) {
      section.old_id = std::string(words[0].substr(0, dots));
      section.new_id = std::string(words[0].substr(dots + 2));
    }
    if (words.size() >= 2) {
      // One mode here means that it did not change, so it serves both sides, but a mode already
      // read from its own header line is kept.
      if (!section.old_mode) section.old_mode = std::string(words[1]);
      if (!section.new_mode) section.new_mode = std::string(words[1]);
    }
  }

  // The two paths of a "diff --git " line, by the first rule that reads them.
  static void read_git_paths(std::string_view text, FilePatch& section) {
    if (text.starts_with('"')) {
      auto old_side = split_quoted(text);
      // An opening quote that is never closed leaves both paths unset instead of guessing where
      // the first one ends.
      if (!old_side) return;
      section.old_path = std::move(old_side->first);
      const std::string_view rest = trim_start(old_side->second);
      section.new_path = rest.starts_with('"') ? header_value_path(rest) : std::string(rest);
      return;
    }
    // Only the second path is quoted here. A quote directly after a space marks its start, so
    // spaces in the first path do no harm.
    if (const std::size_t quote = text.find(" \""); quote != std::string_view::npos) {
      section.old_path = std::string(text.substr(0, quote));
      section.new_path = header_value_path(text.substr(quote + 1));
      return;
    }
    // Unquoted paths may contain spaces, so the split uses the usual case of one name on both
    // sides: equal halves around a middle space. "a/x y b/x y" has 11 characters with a space at
    // index 5, and both halves read "x y" after their first slash.
    if (text.size() % 2 == 1 && text[text.size() / 2] == ' ') {
      const std::string_view left = text.substr(0, text.size() / 2);
      const std::string_view right = text.substr(text.size() / 2 + 1);
      const std::size_t left_slash = left.find('/');
      const std::size_t right_slash = right.find('/');
      if (left_slash != std::string_view::npos && right_slash != std::string_view::npos &&
          left.substr(left_slash + 1) == right.substr(right_slash + 1)) {
        section.old_path = std::string(left);
        section.new_path = std::string(right);
        return;
      }
    }
    // The names differ, as in a rename: "a/old b/new" is split at index 5. The last match is
    // taken, and the last space when there is no " b/" at all.
    std::size_t split = text.rfind(" b/");
    if (split == std::string_view::npos) split = text.rfind(' ');
    if (split == std::string_view::npos) return;
    section.old_path = std::string(text.substr(0, split));
    section.new_path = std::string(text.substr(split + 1));
  }

  // Gives back `at` itself when it is already a git line, and the end of the text when none
  // follows. Plain file headers on the way do not stop it.
  Position next_git_line(Position at) const {
    while (exists(at) && !line(at).starts_with(git_keyword)) at = advance(at);
    return at;
  }

  // After "GIT binary patch": a literal block is decoded, anything else (a delta) is not; the
  // section ends at the next "diff --git " line.
  Position read_binary_patch(Position at, FilePatch& section) {
    if (!exists(at) || !line(at).starts_with("literal ")) return next_git_line(at);
    const std::string_view size_text = trim(line(at).substr(8));
    std::vector<std::string_view> data_lines;
    Position data = advance(at);
    while (exists(data)) {
      const std::string_view core = without_cr(line(data));
      // The empty line closes the data. At the end of the text the lines found so far are still
      // tried.
      if (core.empty()) break;
      data_lines.push_back(core);
      data = advance(data);
    }
    // Cannot wrap below zero: each literal is read with what is left as its limit, so the total
    // never passes largest_literals_of_a_patch.
    const std::uint64_t left = largest_literals_of_a_patch - literal_bytes_;
    section.literal = binary::read_literal(size_text, data_lines, std::min(left, binary::largest_literal));
    // A block that cannot be decoded or is over the limit is no error: the section stays, marked
    // binary but without contents.
    if (section.literal) literal_bytes_ += section.literal->size();
    // Goes on from the end of the first block, so a second block in the same section is passed
    // over undecoded.
    return next_git_line(data);
  }

  std::expected<Position, AppError> read_hunks(FilePatch& section, Position at) const {
    while (exists(at)) {
      const std::string_view core = without_cr(line(at));
      // Any other line ends the hunks without an error. A line that does start with "@@ " must be
      // a valid header, or the whole parse fails.
      if (line(at).empty() || core.size() < 3 || !core.starts_with("@@ ")) break;
      auto end = read_hunk(section, at);
      if (!end) return std::unexpected(end.error());
      at = *end;
    }
    return at;
  }

  std::expected<Position, AppError> read_hunk(FilePatch& section, Position at) const {
    const std::string_view core = without_cr(line(at));
    const auto invalid = [&] { return patch_failed(fmt::format(invalid_header_message, at.number, core)); };
    if (core.size() <= 3 || !core.starts_with("@@ -")) return std::unexpected(invalid());
    // The search starts after "@@ -". In "@@ -1,2 +3 @@ f()" it finds index 10, so the ranges are
    // "1,2 +3", read as start 1 with count 2 and start 3 with count 1, and the section is "f()".
    const std::size_t close = core.find(" @@", 4);
    if (close == std::string_view::npos) return std::unexpected(invalid());
    const std::string_view ranges = core.substr(4, close - 4);
    const std::size_t plus = ranges.find(" +");
    if (plus == std::string_view::npos) return std::unexpected(invalid());
    const auto old_range = hunk_header(ranges.substr(0, plus));
    const auto new_range = hunk_header(ranges.substr(plus + 2));
    if (!old_range || !new_range) return std::unexpected(invalid());

    Hunk hunk;
    hunk.old_start = old_range->first;
    hunk.old_count = old_range->second;
    hunk.new_start = new_range->first;
    hunk.new_count = new_range->second;
    hunk.section = std::string(trim(core.substr(close + 3)));
    hunk.line = at.number;
    // The sum saturates, because two huge counts could otherwise wrap to a small total and pass
    // the limit.
    const std::uint64_t total =
        hunk.old_count > UINT64_MAX - hunk.new_count ? UINT64_MAX : hunk.old_count + hunk.new_count;
    if (total > largest_hunk_lines) return std::unexpected(patch_failed(fmt::format(hunk_too_large_message, at.number)));

    std::uint64_t old_seen = 0;
    std::uint64_t new_seen = 0;
    // Captures the counters by reference, so the message shows them as they are when the error
    // occurs.
    const auto incomplete = [&](const std::string& reason) {
      return patch_failed(fmt::format(incomplete_hunk_message, hunk.line, reason, old_seen, hunk.old_count, new_seen,
                                      hunk.new_count));
    };
    Position body = advance(at);
    // The counts decide where the body ends, not the look of a line: a removed line with the text
    // "-- x" appears as "--- x" and must not be taken for a file header.
    while (old_seen < hunk.old_count || new_seen < hunk.new_count) {
      if (!exists(body)) return std::unexpected(incomplete(std::string(patch_ends_reason)));
      const std::string_view raw = line(body);
      HunkLine hunk_line;
      // An empty context line whose single space was stripped on the way. Its text stays empty,
      // even when the line holds a "\r".
      if (raw.empty() || raw == "\r") {
        hunk_line.kind = LineKind::context;
      } else if (raw.front() == ' ' || raw.front() == '-' || raw.front() == '+') {
        hunk_line.kind = raw.front() == ' ' ? LineKind::context : raw.front() == '-' ? LineKind::removed : LineKind::added;
        hunk_line.text = raw.substr(1);
      } else if (raw.front() == '\\') {
        // Marks the line before it and counts for neither side. Before the first body line there
        // is nothing to mark, so it is skipped. The wording after the backslash is not compared.
        if (!hunk.lines.empty()) hunk.lines.back().no_newline = true;
        body = advance(body);
        continue;
      } else {
        return std::unexpected(incomplete(fmt::format(not_part_reason, body.number)));
      }
      // A context line counts for both sides, so each counter leaves out just the kind the other
      // side alone has.
      if (hunk_line.kind != LineKind::added) ++old_seen;
      if (hunk_line.kind != LineKind::removed) ++new_seen;
      // Reached when one side is full while the other still needs lines, for example a context
      // line after the last counted old line.
      if (old_seen > hunk.old_count || new_seen > hunk.new_count)
        return std::unexpected(incomplete(fmt::format(more_lines_reason, body.number)));
      hunk.lines.push_back(hunk_line);
      body = advance(body);
    }
    // The loop stops as soon as the counts are met, so a marker that belongs to the last body line
    // is still unread here.
    if (exists(body) && line(body).starts_with('\\')) {
      if (!hunk.lines.empty()) hunk.lines.back().no_newline = true;
      body = advance(body);
    }
    section.hunks.push_back(std::move(hunk));
    return body;
  }

  std::string_view text_;
  std::vector<FilePatch> sections_;
  // Size of all literals decoded so far, over every section, so that many blocks together stay
  // within one limit.
  std::uint64_t literal_bytes_ = 0;
};

// Turns the backslash escapes of a quoted path into bytes. The result need not be valid UTF-8:
// "\303\251" gives the two bytes C3 and A9, which form one character only together.
void append_unescaped(std::string& out, std::string_view inner) {
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (c != '\\' || i + 1 == inner.size()) {
      out += c;
      continue;
    }
    const char e = inner[++i];
    switch (e) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      default:
        if (e >= '0' && e <= '7') {
          unsigned value = 0;
          std::size_t digits = 0;
          // Takes one to three octal digits, so "\1019" is the byte 65 followed by "19".
          while (digits < 3 && i < inner.size() && inner[i] >= '0' && inner[i] <= '7') {
            value = value * 8 + static_cast<unsigned>(inner[i] - '0');
            ++digits;
            ++i;
          }
          // The inner loop stops one past the last digit, and the outer loop steps on by itself;
          // without this the next character would be lost.
          --i;
          // Three digits can reach 511, so only the low eight bits are kept.
          out += static_cast<char>(value & 0xFFU);
        } else {
          // Covers the escaped quote and backslash; an unknown escape loses its backslash.
          out += e;
        }
    }
  }
}

}  // namespace

std::expected<std::vector<FilePatch>, AppError> parse(std::string_view text) {
  // Left in place, the mark would keep a header on the first line from being recognised.
  if (text.starts_with(utf8_mark)) text.remove_prefix(utf8_mark.size());
  return Reader(text).run();
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> hunk_header(std::string_view range) {
  const std::size_t comma = range.find(',');
  const auto start = unsigned_number(range.substr(0, comma));
  if (!start) return std::nullopt;
  // "5" means one line, start 5 and count 1, while "5,0" keeps its zero. "5," is refused, because
  // an empty count is not a number.
  if (comma == std::string_view::npos) return std::pair{*start, std::uint64_t{1}};
  const auto count = unsigned_number(range.substr(comma + 1));
  if (!count) return std::nullopt;
  return std::pair{*start, *count};
}

std::optional<std::string> header_path(std::string_view text) {
  text = without_cr(text);
  std::string path;
  if (text.starts_with('"')) {
    path = header_value_path(text);
  } else {
    // A tab separates the path from the timestamp. White space before it belongs to the path and
    // is kept; without a tab, trailing white space is trimmed.
    const std::size_t tab = text.find('\t');
    path = std::string(tab == std::string_view::npos ? trim_end(text) : text.substr(0, tab));
  }
  // The null devices of Unix and Windows stand for a file that does not exist, also when quoted.
  // An empty path is still returned as a path.
  if (path == "/dev/null" || ascii_equal_ignoring_case(path, "nul")) return std::nullopt;
  return path;
}

std::optional<std::string_view> header_timestamp(std::string_view text) {
  text = without_cr(text);
  std::string_view rest;
  if (text.starts_with('"')) {
    auto quoted = split_quoted(text);
    if (!quoted) return std::nullopt;
    // What follows the closing quote is the timestamp; no tab is required after a quoted path.
    rest = quoted->second;
  } else {
    const std::size_t tab = text.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    rest = text.substr(tab + 1);
  }
  rest = trim(rest);
  if (rest.empty()) return std::nullopt;
  return rest;
}

// True when the text can be the Unix epoch as a local clock shows it. "1969-12-31 19:00:00 -0500"
// gives -86,400 + 68,400 = -18,000 seconds, exactly its zone's offset.
bool is_epoch(std::string_view timestamp) {
  const auto words = encodings::unicode_white_space_words(timestamp);
  std::int64_t day = 0;
  std::string_view time;
  std::optional<std::string_view> zone;
  if (words.size() == 2 || words.size() == 3) {
    if (words[0] == "1970-01-01") day = 0;
    else if (words[0] == "1969-12-31") day = -1;
    else return false;
    time = words[1];
    if (words.size() == 3) zone = words[2];
  } else if (words.size() == 5 || words.size() == 6) {
    if (words[1] == "Jan" && words[2] == "1" && words[4] == "1970") day = 0;
    else if (words[1] == "Dec" && words[2] == "31" && words[4] == "1969") day = -1;
    else return false;
    time = words[3];
    if (words.size() == 6) zone = words[5];
  } else {
    return false;
  }
  const auto seconds_of_day = seconds_of_time(time);
  if (!seconds_of_day) return false;
  const WideSeconds seconds = WideSeconds{day} * seconds_per_day + *seconds_of_day;
  // Without a zone, the clock reading must itself be a possible offset: 01:00:00 on the first day
  // is 3,600 seconds and passes, 00:10:00 is 600 and no multiple of 900.
  if (!zone) return seconds >= earliest_epoch && seconds <= latest_epoch && seconds % quarter_hour == 0;
  const auto offset = zone_seconds(*zone);
  return offset && seconds == *offset;
}

std::optional<std::pair<std::string, std::string_view>> split_quoted(std::string_view text) {
  if (!text.starts_with('"')) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    // A quote closes the value only after an even number of backslashes: in "a\\" the pair is an
    // escaped backslash and the quote ends the path, while a single one escapes the quote. The
    // bound keeps the count from reaching the opening quote.
    std::size_t backslashes = 0;
    while (backslashes < i - 1 && text[i - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 1) continue;
    std::string bytes;
    // All escapes are resolved before the UTF-8 step, because the bytes of one character may come
    // from several escapes. The second value is a view of the text after the closing quote.
    append_unescaped(bytes, text.substr(1, i - 1));
    return std::pair{encodings::lossy_utf8(bytes), text.substr(i + 1)};
  }
  return std::nullopt;
}

}  // namespace quorvel::patch::parse
