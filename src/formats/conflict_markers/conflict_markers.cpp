/*
 * Reads merge conflict markers out of a text and rebuilds the merge they record. The text is first
 * cut into marker lines, which are grouped by the width of their run; parse then tries one width
 * at a time through a small state machine that yields complete blocks and problems. Blocks are
 * kept as byte ranges into the text, so the caller's text must stay unchanged while ranges are
 * turned into sections. scan turns a parse into a listing and tolerates problems, whereas resolve
 * refuses a text with a single one and otherwise joins the sections with the text between blocks.
 */
#include "formats/conflict_markers/conflict_markers.hpp"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "formats/domain/record_reading.hpp"

namespace quorvel::comparison::conflict_markers {

namespace {

constexpr std::string_view UTF8_MARK = "\xEF\xBB\xBF";
// The shortest run that counts as a marker, and also the width that parse tries before any other.
constexpr std::size_t WRITTEN_MARKER_WIDTH = 7;

constexpr const char* OUTSIDE_TEMPLATE = "{} marker {} is not inside a conflict";
constexpr std::string_view BASE_MARKER_WORDS = "The base";
constexpr std::string_view END_MARKER_WORDS = "The end";
constexpr const char* NESTED_TEMPLATE = "A conflict starts inside the conflict that starts at line {}";
constexpr const char* SECOND_BASE_TEMPLATE =
    "The conflict that starts at line {} has a second base marker, or one after its separator (=======)";
constexpr const char* SECOND_SEPARATOR_TEMPLATE = "The conflict that starts at line {} has a second separator (=======)";
constexpr const char* NO_SEPARATOR_TEMPLATE = "The conflict that starts at line {} ends without a separator (=======)";
constexpr std::string_view NO_END_MARKER = "The conflict that starts here has no end marker (>>>>>>>)";
constexpr const char* FIRST_PROBLEM_TEMPLATE = "Line {}: {}";
constexpr const char* MORE_PROBLEMS_TEMPLATE = " ({} more problem{} with conflict markers)";
constexpr std::string_view NO_MARKERS = "The text has no merge conflict markers";

enum class MarkerKind { Opening, Base, Separator, Closing };

// content and label are views into the text being read, so a MarkerLine must not outlive it.
// Labels are copied into strings once they enter a Conflict.
struct MarkerLine {
  std::uint64_t number = 0;  // from 1
  std::size_t start = 0;     // its first byte, after a byte order mark on the first line
  std::size_t end = 0;       // after its line break
  std::string_view content;  // without the break
  MarkerKind kind = MarkerKind::Opening;
  std::size_t width = 0;
  std::string_view label;
};

std::optional<MarkerKind> marker_kind_of(char c) {
  switch (c) {
    case '<': return MarkerKind::Opening;
    case '|': return MarkerKind::Base;
    case '=': return MarkerKind::Separator;
    case '>': return MarkerKind::Closing;
    default: return std::nullopt;
  }
}

// Fills in kind, width and label when the content is a marker line.
bool read_marker(std::string_view content, MarkerLine& line) {
  if (content.empty()) return false;
  const auto kind = marker_kind_of(content.front());
  if (!kind) return false;
  // A line made of one repeated character gives npos here, and the minimum turns that into the
  // line's length. For "<<<<<<< mine" the run is 7, and for a bare "<<<<<<<" it is 7 as well,
  // which equals the content size.
  const std::size_t run = std::min(content.find_first_not_of(content.front()), content.size());
  if (run < WRITTEN_MARKER_WIDTH) return false;
  if (run == content.size()) {
    line.label = {};
  } else if (*kind != MarkerKind::Separator && content[run] == ' ') {
    // Exactly one space is dropped, so "<<<<<<<  two spaces" keeps a label that begins with a
    // space. A separator never gets here: "======= no" is ordinary content.
    line.label = content.substr(run + 1);
  } else {
    return false;
  }
  line.kind = *kind;
  line.width = run;
  return true;
}

// Every marker line of the text, in order.
std::vector<MarkerLine> marker_lines_of(std::string_view text) {
  std::vector<MarkerLine> markers;
  std::size_t pos = 0;
  std::uint64_t number = 0;
  while (pos < text.size()) {
    ++number;
    std::size_t content_end = pos;
    while (content_end < text.size() && text[content_end] != '\n' && text[content_end] != '\r') ++content_end;
    std::size_t end = content_end;
    if (end < text.size()) {
      // A carriage return with a line feed is one break of two bytes; either of them alone is a
      // break of one byte. Counting the pair as two breaks would shift every later line number.
      end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    }
    // Without this skip, a marker on the first line would not be seen behind a byte order mark.
    // Since the start lies after the mark, the mark also stays outside the block and is kept as
    // text before it.
    const std::size_t start = (number == 1 && text.starts_with(UTF8_MARK)) ? UTF8_MARK.size() : pos;
    MarkerLine line;
    line.number = number;
    line.start = start;
    line.end = end;
    line.content = text.substr(start, content_end - start);
    if (read_marker(line.content, line)) markers.push_back(line);
    pos = end;
  }
  return markers;
}

std::string_view first_word(std::string_view content) { return content.substr(0, content.find(' ')); }

// A conflict whose closing marker has not been met. A base marker or a separator sets ours_ended,
// and only a separator sets separator_seen, so the second flag implies the first.
struct OpenConflict {
  Conflict conflict;
  bool ours_ended = false;
  bool separator_seen = false;
};

// One reading of the text with markers of one width; all other lines are section content.
Parsed read_with_width(const std::vector<MarkerLine>& markers, const std::vector<std::size_t>& of_width) {
  Parsed reading;
  std::optional<OpenConflict> open;
  const auto problem = [&](std::uint64_t line, std::string message) {
    reading.problems.push_back(MarkerProblem{line, std::move(message)});
  };
  const auto start_at = [&](const MarkerLine& m) {
    // Replaces whatever conflict was open, so no label or range of an abandoned one carries over.
    open.emplace();
    open->conflict.ours_label = std::string(m.label);
    open->conflict.start_line = m.number;
    open->conflict.block.start = m.start;
    open->conflict.ours.start = m.end;
  };
  for (const std::size_t index : of_width) {
    const MarkerLine& m = markers[index];
    // Outside a conflict a separator is passed over without a problem, while a base or closing
    // marker is reported. The state stays closed until the next opening marker.
    if (!open) {
      if (m.kind == MarkerKind::Opening) start_at(m);
      if (m.kind == MarkerKind::Base) problem(m.number, fmt::format(OUTSIDE_TEMPLATE, BASE_MARKER_WORDS, first_word(m.content)));
      if (m.kind == MarkerKind::Closing) problem(m.number, fmt::format(OUTSIDE_TEMPLATE, END_MARKER_WORDS, first_word(m.content)));
      continue;
    }
    Conflict& c = open->conflict;
    switch (m.kind) {
      case MarkerKind::Opening:
        // The message has to be built before start_at, because c refers to the conflict that
        // start_at replaces and would then show the new line number. The outer conflict is given
        // up and reading goes on with the inner one.
        problem(m.number, fmt::format(NESTED_TEMPLATE, c.start_line));
        start_at(m);
        break;
      case MarkerKind::Base:
        // ours_ended covers both a second base marker and one after the separator. The conflict is
        // dropped, so its closing marker is later reported as being outside a conflict.
        if (open->ours_ended) {
          problem(m.number, fmt::format(SECOND_BASE_TEMPLATE, c.start_line));
          open.reset();
        } else {
          c.ours.end = m.start;
          // The range starts out empty and gets its real end at the separator. A conflict that
          // never reaches a separator is discarded, so the provisional end is never returned.
          c.base = BaseSection{std::string(m.label), ByteRange{m.end, m.end}};
          open->ours_ended = true;
        }
        break;
      case MarkerKind::Separator:
        if (open->separator_seen) {
          problem(m.number, fmt::format(SECOND_SEPARATOR_TEMPLATE, c.start_line));
          open.reset();
        } else {
          // The separator closes the section that is still running: the base if there was a base
          // marker, otherwise ours.
          if (c.base) {
            c.base->range.end = m.start;
          } else {
            c.ours.end = m.start;
          }
          open->ours_ended = true;
          open->separator_seen = true;
          c.theirs.start = m.end;
        }
        break;
      case MarkerKind::Closing:
        if (!open->separator_seen) {
          problem(m.number, fmt::format(NO_SEPARATOR_TEMPLATE, c.start_line));
        } else {
          c.theirs.end = m.start;
          c.block.end = m.end;
          c.end_line = m.number;
          c.theirs_label = std::string(m.label);
          // The conflict is moved out here, and the reset after the branch discards the emptied
          // remainder. That reset also drops a conflict that had no separator.
          reading.conflicts.push_back(std::move(c));
        }
        open.reset();
        break;
    }
  }
  // Reported at the opening line, so this problem comes last in the list although its line number
  // may be lower than those before it.
  if (open) problem(open->conflict.start_line, std::string(NO_END_MARKER));
  return reading;
}

}  // namespace

// Tries the widths that have an opening marker and returns the first reading with a complete
// block, together with that reading's problems. Markers of other widths count as content in it.
Parsed parse(std::string_view text) {
  const std::vector<MarkerLine> markers = marker_lines_of(text);
  std::vector<std::size_t> widths;
  std::unordered_map<std::size_t, std::vector<std::size_t>> by_width;
  for (std::size_t i = 0; i < markers.size(); ++i) {
    by_width[markers[i].width].push_back(i);
    if (markers[i].kind == MarkerKind::Opening) widths.push_back(markers[i].width);
  }
  // Puts width 7 first and the rest in ascending order, so 9, 7, 8, 7 becomes 7, 7, 8, 9. Equal
  // widths end up side by side, which the removal of duplicates below depends on.
  std::sort(widths.begin(), widths.end(), [](std::size_t a, std::size_t b) {
    const bool a_other = a != WRITTEN_MARKER_WIDTH;
    const bool b_other = b != WRITTEN_MARKER_WIDTH;
    return a_other != b_other ? !a_other : a < b;
  });
  widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
  std::optional<Parsed> written_width_reading;
  for (const std::size_t width : widths) {
    Parsed reading = read_with_width(markers, by_width[width]);
    if (!reading.conflicts.empty()) return reading;
    // Kept in case no wider reading finds a block either. Problems of wider readings without a
    // block are dropped, so a lone "<<<<<<<<" gives neither conflicts nor problems.
    if (width == WRITTEN_MARKER_WIDTH) written_width_reading = std::move(reading);
  }
  if (written_width_reading) return Parsed{{}, std::move(written_width_reading->problems)};
  return {};
}

ConflictMarkerScan scan(std::string_view text) {
  Parsed parsed = parse(text);
  ConflictMarkerScan result;
  result.regions.reserve(parsed.conflicts.size());
  bool every_base = true;
  for (Conflict& c : parsed.conflicts) {
    std::optional<std::string> base_label;
    // Moving the label out leaves the optional itself set, so the has_value test on the next line
    // still holds.
    if (c.base) base_label = std::move(c.base->label);
    every_base = every_base && c.base.has_value();
    result.regions.push_back(
        ConflictMarkerRegion{c.start_line, c.end_line, std::move(c.ours_label), std::move(base_label), std::move(c.theirs_label)});
  }
  result.problems = std::move(parsed.problems);
  result.conflicts = result.regions.size();
  // every_base stays true when there are no blocks at all, hence the separate test for an empty
  // list.
  result.base_available = !result.regions.empty() && every_base;
  return result;
}

std::expected<ConflictMarkerResolution, std::string> resolve(std::string_view text) {
  Parsed parsed = parse(text);
  // One problem is enough to refuse, even when complete blocks were found, because the rebuilt
  // sides would otherwise still contain stray markers.
  if (!parsed.problems.empty()) {
    const MarkerProblem& first = parsed.problems.front();
    std::string message = fmt::format(FIRST_PROBLEM_TEMPLATE, first.line, first.message);
    const std::size_t others = parsed.problems.size() - 1;
    if (others > 0) message += fmt::format(MORE_PROBLEMS_TEMPLATE, others, others == 1 ? "" : "s");
    return std::unexpected(std::move(message));
  }
  if (parsed.conflicts.empty()) return std::unexpected(std::string(NO_MARKERS));

  // Settled before the loop, since a base text can only be rebuilt if no block lacks its section.
  const bool every_base =
      std::all_of(parsed.conflicts.begin(), parsed.conflicts.end(), [](const Conflict& c) { return c.base.has_value(); });
  const auto section = [&](ByteRange range) { return text.substr(range.start, range.end - range.start); };
  ConflictMarkerResolution resolution;
  std::string base;
  std::size_t pos = 0;
  std::uint64_t id = 0;
  for (const Conflict& c : parsed.conflicts) {
    // Text between blocks belongs to every side alike. With pos at the end of the last block, "a",
    // block, "b" gives "a" + ours + "b" for one side and "a" + theirs + "b" for the other.
    const std::string_view between = text.substr(pos, c.block.start - pos);
    const std::string_view base_section = c.base ? section(c.base->range) : std::string_view();
    resolution.ours.append(between).append(section(c.ours));
    resolution.theirs.append(between).append(section(c.theirs));
    if (every_base) base.append(between).append(base_section);
    // Ids run from 1 in text order. A block without a base marker gets an empty base here, the
    // same as one whose base section is empty.
    resolution.result.conflict_regions.push_back(domain::MergeConflictRegion{
        ++id, std::string(base_section), std::string(section(c.ours)), std::string(section(c.theirs)),
        std::string(section(c.block))});
    pos = c.block.end;
  }
  const std::string_view rest = text.substr(pos);
  resolution.ours.append(rest);
  resolution.theirs.append(rest);
  if (every_base) resolution.base = base.append(rest);

  const Conflict& first = parsed.conflicts.front();
  resolution.ours_label = first.ours_label;
  resolution.theirs_label = first.theirs_label;
  // Depends on the first block alone, so a base label can be present while the rebuilt base is
  // absent because a later block has none.
  if (first.base) resolution.base_label = first.base->label;
  // The merged text is the input as it was, markers included. It cannot be clean, since at least
  // one block exists by this point.
  resolution.result.merged = std::string(text);
  resolution.result.conflicts = parsed.conflicts.size();
  resolution.result.clean = false;
  return resolution;
}

value::Value to_value(const ConflictMarkerRegion& region) {
  domain::RecordWriter w(5);
  w.put("startLine", value::Value(region.start_line))
      .put("endLine", value::Value(region.end_line))
      .put("oursLabel", value::Value(region.ours_label))
      .put_if_set("baseLabel", region.base_label)
      .put("theirsLabel", value::Value(region.theirs_label));
  return w.done();
}

value::Value to_value(const MarkerProblem& problem) {
  return domain::RecordWriter(2).put("line", value::Value(problem.line)).put("message", value::Value(problem.message)).done();
}

}  // namespace quorvel::comparison::conflict_markers
