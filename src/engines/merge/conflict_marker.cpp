/*
 * Builds the text of one merge conflict as a block of marker lines around the ours, base and
 * theirs sections. Markers and sections are appended in turn to a single string, with the same
 * line ending used for marker lines and for sections that lack a final break. The presence of a
 * base label alone decides whether the base section is written.
 */
#include "engines/merge/conflict_marker.hpp"

#include <fmt/format.h>

#include "engines/merge/lines.hpp"

namespace quorvel::comparison::merge {

namespace {

constexpr std::string_view OPENING_RUN = "<<<<<<<";
constexpr std::string_view BASE_RUN = "|||||||";
constexpr std::string_view SEPARATOR_RUN = "=======";
constexpr std::string_view CLOSING_RUN = ">>>>>>>";
constexpr const char* DEFAULT_OURS_LABEL = "OURS (conflict {})";
constexpr std::string_view DEFAULT_BASE_LABEL = "BASE";
constexpr std::string_view DEFAULT_THEIRS_LABEL = "THEIRS";

// An empty label leaves the bare run with no trailing space.
void append_marker_line(std::string& out, std::string_view run, std::string_view label, std::string_view line_break) {
  out += run;
  if (!label.empty()) {
    out += ' ';
    out += label;
  }
  out += line_break;
}

}  // namespace

std::string_view line_break_of(MarkerLineEnding ending) noexcept {
  switch (ending) {
    case MarkerLineEnding::CrLf: return "\r\n";
    case MarkerLineEnding::Cr: return "\r";
    case MarkerLineEnding::Lf: break;
  }
  return "\n";
}

void append_section(std::string& out, std::string_view section, MarkerLineEnding ending) {
  out += section;
  if (!section.empty() && !ends_with_line_break(section)) out += line_break_of(ending);
}

std::string conflict_marker(std::uint64_t number, const std::optional<ConflictLabels>& labels, std::string_view ours,
                            std::string_view base, std::string_view theirs, MarkerLineEnding ending) {
  const std::string_view line_break = line_break_of(ending);
  // ours_label may view this string, so it has to live until the block is built.
  const std::string default_ours = labels ? std::string() : fmt::format(DEFAULT_OURS_LABEL, number);
  const std::string_view ours_label = labels ? std::string_view(labels->ours) : std::string_view(default_ours);
  const std::string_view theirs_label = labels ? std::string_view(labels->theirs) : DEFAULT_THEIRS_LABEL;
  // No value drops the base section. An empty label still writes the bare "|||||||" line and the
  // section after it.
  std::optional<std::string_view> base_label;
  if (!labels) {
    base_label = DEFAULT_BASE_LABEL;
  } else if (labels->base) {
    base_label = *labels->base;
  }
  std::string block;
  // The 64 is room for marker lines; longer labels just make the string grow.
  block.reserve(ours.size() + base.size() + theirs.size() + 64);
  append_marker_line(block, OPENING_RUN, ours_label, line_break);
  append_section(block, ours, ending);
  if (base_label) {
    append_marker_line(block, BASE_RUN, *base_label, line_break);
    append_section(block, base, ending);
  }
  append_marker_line(block, SEPARATOR_RUN, {}, line_break);
  append_section(block, theirs, ending);
  append_marker_line(block, CLOSING_RUN, theirs_label, line_break);
  return block;
}

}  // namespace quorvel::comparison::merge
