/*
 * Tallies a comparison's line differences and stores them up to a fixed limit; counting comes
 * before the limit check, so the summary also covers the ones that are left out.
 */
#include "comparison/text/report.hpp"

#include <utility>

namespace quorvel::comparison::text {

void Report::push(domain::LineDifference difference) {
  switch (difference.change_type) {
    case domain::LineChangeType::Added:
      ++summary.added;
      break;
    case domain::LineChangeType::Removed:
      ++summary.removed;
      break;
    case domain::LineChangeType::Changed:
      ++summary.changed;
      break;
  }
  if (differences.size() >= LINE_DIFFERENCE_LIMIT) {
    ++left_out;
    return;
  }
  difference.id = differences.size();
  differences.push_back(std::move(difference));
}

}  // namespace quorvel::comparison::text
