// Conflict-marker reading: `scan` of any text never fails and counts its regions, `parse` places
// every block inside the text, and a block written with any labels and any marker line ending
// (parts of the input after a first byte: labels and sections between NUL bytes) reads back with
// the same labels and sections.

#include <cstdint>
#include <optional>
#include <string>

#include "driver/fuzz_check.hpp"
#include "engines/merge/conflict_marker.hpp"
#include "engines/merge/lines.hpp"
#include "formats/conflict_markers/conflict_markers.hpp"

namespace {

using namespace quorvel;
namespace markers = comparison::conflict_markers;
namespace merge = comparison::merge;

// A line the seven-character reading takes as a marker.
bool holds_seven_marker(std::string_view text) {
  for (const std::string_view line : merge::lines(text)) {
    const std::string_view content = merge::without_line_break(line);
    if (content.size() < 7) continue;
    const char c = content[0];
    if (c != '<' && c != '|' && c != '=' && c != '>') continue;
    const std::size_t run = std::min(content.find_first_not_of(c), content.size());
    if (run == 7 && (content.size() == 7 || (c != '=' && content[7] == ' '))) return true;
  }
  return false;
}

bool is_one_line(std::string_view label) { return label.find_first_of("\r\n") == std::string_view::npos; }

std::string as_written(std::string_view section, merge::MarkerLineEnding ending) {
  std::string out;
  merge::append_section(out, section, ending);
  return out;
}

void check_any_text(std::string_view text) {
  const markers::ConflictMarkerScan scan = markers::scan(text);
  FUZZ_CHECK(scan.conflicts == scan.regions.size());
  FUZZ_CHECK(!scan.base_available || scan.conflicts > 0);
  const markers::Parsed parsed = markers::parse(text);
  FUZZ_CHECK(parsed.conflicts.size() == scan.conflicts);
  std::size_t after = 0;
  for (const markers::Conflict& c : parsed.conflicts) {
    FUZZ_CHECK(after <= c.block.start && c.block.start < c.block.end && c.block.end <= text.size());
    FUZZ_CHECK(c.block.start <= c.ours.start && c.ours.start <= c.ours.end && c.ours.end <= c.theirs.start);
    FUZZ_CHECK(c.theirs.start <= c.theirs.end && c.theirs.end <= c.block.end);
    FUZZ_CHECK(c.start_line < c.end_line);
    after = c.block.end;
  }
  const auto resolved = markers::resolve(text);
  FUZZ_CHECK(resolved.has_value() == (parsed.problems.empty() && !parsed.conflicts.empty()));
  if (resolved) FUZZ_CHECK(resolved->result.merged == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  check_any_text(input);

  const std::uint8_t switches = fuzz::take_byte(input);
  const auto parts = fuzz::split_at(input, '\0');
  if (parts.size() < 6) return 0;
  const merge::MarkerLineEnding ending = switches % 3 == 0   ? merge::MarkerLineEnding::Lf
                                         : switches % 3 == 1 ? merge::MarkerLineEnding::CrLf
                                                             : merge::MarkerLineEnding::Cr;
  std::optional<merge::ConflictLabels> labels;
  if ((switches & 4) != 0) {
    labels = merge::ConflictLabels{std::string(parts[0]), std::string(parts[1]), std::nullopt};
    if ((switches & 8) != 0) labels->base = std::string(parts[2]);
  }
  const std::string_view ours = parts[3];
  const std::string_view base = parts[4];
  const std::string_view theirs = parts[5];
  if (!is_one_line(parts[0]) || !is_one_line(parts[1]) || !is_one_line(parts[2])) return 0;
  if (holds_seven_marker(ours) || holds_seven_marker(base) || holds_seven_marker(theirs)) return 0;
  // After a marker line ended by a lone carriage return, a section's first line feed would join
  // the marker's line: such blocks cannot be told from others, whoever reads them.
  if (ending == merge::MarkerLineEnding::Cr &&
      (ours.starts_with('\n') || base.starts_with('\n') || theirs.starts_with('\n')))
    return 0;

  const std::string block = merge::conflict_marker(1, labels, ours, base, theirs, ending);
  const auto read = markers::resolve(block);
  FUZZ_CHECK(read.has_value());
  FUZZ_CHECK(read->result.conflict_regions.size() == 1);
  const auto& region = read->result.conflict_regions[0];
  FUZZ_CHECK(region.marker == block);
  FUZZ_CHECK(region.ours == as_written(ours, ending));
  FUZZ_CHECK(region.theirs == as_written(theirs, ending));
  const bool with_base = !labels || labels->base;
  FUZZ_CHECK(region.base == (with_base ? as_written(base, ending) : std::string()));
  FUZZ_CHECK(read->ours_label == (labels ? labels->ours : "OURS (conflict 1)"));
  FUZZ_CHECK(read->theirs_label == (labels ? labels->theirs : "THEIRS"));
  FUZZ_CHECK(read->base_label == (labels ? labels->base : std::optional<std::string>("BASE")));
  return 0;
}
