/*
 * Gathers a comparison's differences into one list and keeps counting them in the summary once the
 * list is full. Schema texts are wrapped and passed to `push`, which asks `fits` for room before
 * appending; warnings skip that check. An entry's id is its index in `differences`, so entries
 * must keep their places.
 */
#include "engines/sqlite/output.hpp"

namespace quorvel::comparison::sqlite {

namespace {

constexpr std::uint64_t BASE_COST = 64;

domain::DifferenceType type_of(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Added: return domain::DifferenceType::Added;
    case ChangeKind::Removed: return domain::DifferenceType::Removed;
    case ChangeKind::Changed: break;
  }
  return domain::DifferenceType::Changed;
}

void count(domain::ComparisonSummary& summary, ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Added: ++summary.added; return;
    case ChangeKind::Removed: ++summary.removed; return;
    case ChangeKind::Changed: ++summary.changed; return;
  }
}

}  // namespace

void DatabaseTable::add(std::uint64_t id) {
  difference_ids.push_back(id);
  mark_changed();
}

void DatabaseTable::mark_changed() noexcept {
  // A table already marked Added or Removed keeps that status when differences are added to it.
  if (status == Status::Same) status = Status::Changed;
}

bool Output::fits(ChangeKind kind, std::uint64_t cost) {
  // The byte limit is inclusive: at 7,999,900 of 8,000,000, a cost of 100 fits and 101 does not.
  if (!truncated && differences.size() < limits.listed && listed_bytes + cost <= limits.listed_bytes) return true;
  // Stays set, so a later, cheaper difference is refused too.
  truncated = true;
  // The refusal is counted here: a caller told false must not also call `push`, or the difference
  // counts twice.
  count(summary, kind);
  ++found;
  return false;
}

Listed Output::push(domain::StructuredDifference difference, ChangeKind kind, std::uint64_t cost) {
  if (!fits(kind, cost)) return Listed{false, differences.size()};
  count(summary, kind);
  ++found;
  listed_bytes += cost;
  const std::uint64_t id = differences.size();
  difference.id = id;
  difference.difference_type = type_of(kind);
  difference.severity = domain::DifferenceSeverity::Material;
  differences.push_back(std::move(difference));
  return Listed{true, id};
}

Listed Output::schema(std::string path, std::string display_path, ChangeKind kind, std::optional<std::string> left,
                      std::optional<std::string> right, std::string description) {
  // Sizes are taken before the texts are moved out below; a left text of 3 bytes alone costs 64 +
  // 3 = 67.
  const std::uint64_t cost = BASE_COST + (left ? left->size() : 0) + (right ? right->size() : 0);
  domain::StructuredDifference difference;
  difference.path = std::move(path);
  difference.display_path = std::move(display_path);
  difference.description = std::move(description);
  if (left) {
    difference.left_value = value::Value(std::move(*left));
    difference.left_type = "string";
  }
  if (right) {
    difference.right_value = value::Value(std::move(*right));
    difference.right_type = "string";
  }
  return push(std::move(difference), kind, cost);
}

// A warning uses up one of the `listed` places, leaving less room for later differences, but adds
// nothing to `listed_bytes`.
std::uint64_t Output::warning(std::string path, std::string message) {
  const std::uint64_t id = differences.size();
  domain::StructuredDifference difference;
  difference.id = id;
  difference.path = std::move(path);
  difference.description = message;
  difference.difference_type = domain::DifferenceType::Warning;
  difference.severity = domain::DifferenceSeverity::Material;
  differences.push_back(std::move(difference));
  warnings.push_back(std::move(message));
  ++summary.warnings;
  ++summary.unverified_warnings;
  return id;
}

}  // namespace quorvel::comparison::sqlite
