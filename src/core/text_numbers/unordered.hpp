#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/text_numbers/number.hpp"

namespace quorvel::comparison::text_numbers {

// A line as the unordered pairing sees it: its compared text, and under a tolerance its wording
// and numbers (empty without one).
struct UnorderedLine {
  std::string_view text;
  std::string_view wording;
  std::span<const Number> numbers;
};

enum class PartnerKind : std::uint8_t { None, Exact, WithinTolerance };

struct Partner {
  PartnerKind kind = PartnerKind::None;
  // The right line's position; meaningful unless the kind is None.
  std::size_t right = 0;

  friend bool operator==(const Partner&, const Partner&) = default;
};

// The work the pairing within the tolerance may do; the defaults are the system's.
struct UnorderedLimits {
  // Line pairs tested by full matchings, over all groups.
  std::uint64_t pair_budget = 33'554'432;
  // Line pairs one group may test by a full matching.
  std::uint64_t group_pairs = 16'777'216;
  // Index entries the near pairing may examine in one group.
  std::uint64_t examined_per_group = 50'000'000;
  // Index entries the near pairing examines in one cell for one line.
  std::uint64_t examined_per_cell = 4'096;
};

// For every left line in order, its partner on the right regardless of order: a line with the
// same compared text, else (with a tolerance) an alike line, else none. Each right line partners
// at most one left line. Clears PAIRING_CUT_SHORT first and sets it when some pairing was only
// approximated.
std::vector<Partner> unordered_partners(std::span<const UnorderedLine> left, std::span<const UnorderedLine> right,
                                        std::optional<double> tolerance, const UnorderedLimits& limits = {});

}  // namespace quorvel::comparison::text_numbers
