/*
 * Computes a comparison's total, words its warning note and writes its counts as JSON.
 * counted_total has to run and be stored in total before warning_note, which works backwards from
 * that field to learn how many warnings were counted.
 */
#include "formats/domain/comparison_summary.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "formats/domain/record_reading.hpp"

namespace quorvel::domain {

namespace {

std::string_view difference_noun(std::uint64_t count) { return count == 1 ? "a difference" : "differences"; }

}  // namespace

std::optional<std::string> ComparisonSummary::warning_note() const {
  if (warnings == 0) return std::nullopt;
  std::uint64_t kind_sum = added + removed + changed + type_changes + moved;
  // What the total holds beyond the kinds must be warnings. With a kind sum of 4, a total of 5 and
  // 3 warnings, 1 counted and 2 did not. The comparison keeps the unsigned subtraction from
  // wrapping.
  std::uint64_t beyond_kinds = total > kind_sum ? total - kind_sum : 0;
  std::uint64_t counted = std::min(beyond_kinds, warnings);
  std::string head = fmt::format("{} {}", warnings, warnings == 1 ? "warning" : "warnings");
  if (total <= kind_sum) return fmt::format("{}, {} as {}", head, "not counted", difference_noun(warnings));
  if (warnings <= beyond_kinds) return fmt::format("{}, {} as {}", head, "counted", difference_noun(warnings));
  return fmt::format("{}: {} counted as {}, {} not counted", head, counted, difference_noun(counted), warnings - counted);
}

std::uint64_t counted_total(const ComparisonSummary& s, bool warnings_as_differences) noexcept {
  // Capping at the warnings keeps the subtraction below from wrapping: 7 unverified among 3
  // warnings count as 3.
  const std::uint64_t unverified = std::min(s.unverified_warnings, s.warnings);
  const std::uint64_t total = s.added + s.removed + s.changed + s.type_changes + s.moved + unverified;
  return warnings_as_differences ? total + (s.warnings - unverified) : total;
}

value::Value to_value(const ComparisonSummary& s) {
  RecordWriter w;
  w.put("added", s.added)
      .put("removed", s.removed)
      .put("changed", s.changed)
      .put("typeChanges", s.type_changes)
      .put("warnings", s.warnings);
  if (s.unverified_warnings != 0) w.put("unverifiedWarnings", s.unverified_warnings);
  w.put("total", s.total);
  if (s.formatting != 0) w.put("formatting", s.formatting);
  if (s.moved != 0) w.put("moved", s.moved);
  return w.done();
}

}  // namespace quorvel::domain
