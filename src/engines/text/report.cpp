/*
 * Collects line differences up to the limit and keeps counting past it, so the summary stays
 * complete while the list stays bounded.
 */
#include "engines/text/report.hpp"

#include <utility>

namespace quorvel::comparison::text {

namespace {

// Returns a reference into the summary, so callers change the counter itself.
std::uint64_t& counter_of(domain::ComparisonSummary& summary, domain::LineChangeType type) {
  switch (type) {
    case domain::LineChangeType::Added: return summary.added;
    case domain::LineChangeType::Removed: return summary.removed;
    case domain::LineChangeType::Changed: break;
  }
  return summary.changed;
}

}  // namespace

void Report::push(domain::LineDifference difference) {
  if (full()) {
    count_left_out(difference.change_type, 1);
    return;
  }
  ++counter_of(summary, difference.change_type);
  // Set before the append, so the id equals the record's index in the list.
  difference.id = differences.size();
  differences.push_back(std::move(difference));
}

void Report::count_left_out(domain::LineChangeType type, std::uint64_t count) {
  counter_of(summary, type) += count;
  left_out += count;
}

}  // namespace quorvel::comparison::text
