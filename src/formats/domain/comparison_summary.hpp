#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/value/value.hpp"

namespace quorvel::domain {

// The counts of one comparison. Engines fill the counts; the runner alone sets `total`, from
// them (`counted_total`); `formatting` is never part of it.
struct ComparisonSummary {
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::uint64_t changed = 0;
  std::uint64_t type_changes = 0;
  std::uint64_t warnings = 0;
  // Warnings that count as differences whatever the setting.
  std::uint64_t unverified_warnings = 0;
  std::uint64_t total = 0;
  std::uint64_t formatting = 0;
  std::uint64_t moved = 0;

  // How many warnings there were and how many count as differences; none without warnings.
  std::optional<std::string> warning_note() const;

  friend bool operator==(const ComparisonSummary&, const ComparisonSummary&) = default;
};

// The differences the counts add up to: every kind but formatting, the unverified warnings (at
// most the warnings), and every other warning too when warnings count as differences.
std::uint64_t counted_total(const ComparisonSummary& summary, bool warnings_as_differences = false) noexcept;

// Written only: printers take the summary from the result in memory.
value::Value to_value(const ComparisonSummary& summary);

}  // namespace quorvel::domain
