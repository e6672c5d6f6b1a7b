// The three-way line merge of three texts taken from one input (after a first byte of switches,
// the parts between NUL bytes): it never fails, its result starts with a UTF-8 byte order mark
// exactly when ours does, a side equal to the base gives the other side, and, for texts without
// conflict-marker lines, the blocks it writes read back as its regions.

#include <cstdint>
#include <optional>
#include <string>

#include "driver/fuzz_check.hpp"
#include "engines/merge/line_merge.hpp"
#include "formats/conflict_markers/conflict_markers.hpp"

namespace {

using namespace quorvel;
namespace merge = comparison::merge;

constexpr std::string_view MARK = "\xEF\xBB\xBF";

bool has_mark(std::string_view text) { return text.size() >= MARK.size() && text.starts_with(MARK); }
std::string_view unmarked(std::string_view text) { return has_mark(text) ? text.substr(MARK.size()) : text; }

// A line the marker reader could take for a marker of any width.
bool holds_marker_like_line(std::string_view text) {
  for (const std::string_view line : merge::lines(unmarked(text))) {
    const std::string_view content = merge::without_line_break(line);
    if (content.size() >= 7 && (content[0] == '<' || content[0] == '|' || content[0] == '=' || content[0] == '>') &&
        content.substr(0, 7).find_first_not_of(content[0]) == std::string_view::npos)
      return true;
  }
  return false;
}

// What the reader gives back for a section: the section with the marker line ending added when it
// lacks a break.
std::string as_written(std::string_view section, merge::MarkerLineEnding ending) {
  std::string out;
  merge::append_section(out, section, ending);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  const std::uint8_t switches = fuzz::take_byte(input);
  const bool word_merge = (switches & 1) != 0;
  const auto parts = fuzz::split_at(input, '\0');
  const std::string_view base = parts[0];
  const std::string_view ours = parts.size() > 1 ? parts[1] : std::string_view();
  const std::string_view theirs = parts.size() > 2 ? parts[2] : std::string_view();

  const auto result = merge::merge_marked(base, ours, theirs, std::nullopt, word_merge);
  // Without ours' mark, the result can start with one only when a mark stands in some text.
  const bool marks_inside = unmarked(base).find(MARK) != std::string_view::npos ||
                            unmarked(ours).find(MARK) != std::string_view::npos ||
                            unmarked(theirs).find(MARK) != std::string_view::npos;
  if (has_mark(ours) || !marks_inside) FUZZ_CHECK(has_mark(result.merged) == has_mark(ours));
  FUZZ_CHECK(result.conflicts == result.conflict_regions.size());
  FUZZ_CHECK(result.clean == (result.conflicts == 0));
  for (std::size_t i = 0; i < result.conflict_regions.size(); ++i) {
    FUZZ_CHECK(result.conflict_regions[i].id == i + 1);
    FUZZ_CHECK(result.merged.find(result.conflict_regions[i].marker) != std::string::npos);
  }

  // A side equal to the base gives the other side, with ours' mark.
  const std::string theirs_taken = std::string(has_mark(base) ? MARK : "") + std::string(unmarked(theirs));
  FUZZ_CHECK(merge::merge_marked(base, base, theirs, std::nullopt, word_merge).merged == theirs_taken);
  const std::string ours_kept = std::string(has_mark(ours) ? MARK : "") + std::string(unmarked(ours));
  FUZZ_CHECK(merge::merge_marked(base, ours, base, std::nullopt, word_merge).merged == ours_kept);

  if (result.conflicts > 0 && !holds_marker_like_line(base) && !holds_marker_like_line(ours) &&
      !holds_marker_like_line(theirs)) {
    const auto ending = merge::marker_line_ending(unmarked(base), unmarked(ours), unmarked(theirs));
    // A line feed right after a marker line ended by a lone carriage return would join its line.
    const bool feeds = base.find('\n') != std::string_view::npos || ours.find('\n') != std::string_view::npos ||
                       theirs.find('\n') != std::string_view::npos;
    if (ending == merge::MarkerLineEnding::Cr && feeds) return 0;
    const auto read = comparison::conflict_markers::resolve(result.merged);
    FUZZ_CHECK(read.has_value());
    FUZZ_CHECK(read->result.conflict_regions.size() == result.conflict_regions.size());
    for (std::size_t i = 0; i < result.conflict_regions.size(); ++i) {
      const auto& written = result.conflict_regions[i];
      const auto& back = read->result.conflict_regions[i];
      FUZZ_CHECK(back.id == written.id);
      FUZZ_CHECK(back.marker == written.marker);
      FUZZ_CHECK(back.ours == as_written(written.ours, ending));
      FUZZ_CHECK(back.base == as_written(written.base, ending));
      FUZZ_CHECK(back.theirs == as_written(written.theirs, ending));
    }
  }
  return 0;
}
