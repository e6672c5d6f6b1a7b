#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel::domain {

// The kind of one difference; the order is part of the record and must not change.
enum class DifferenceType : std::uint8_t { Added, Removed, Changed, TypeChanged, ArrayReordered, Warning };

constexpr std::string_view spelling(DifferenceType type) noexcept {
  switch (type) {
    case DifferenceType::Added: return "added";
    case DifferenceType::Removed: return "removed";
    case DifferenceType::Changed: return "changed";
    case DifferenceType::TypeChanged: return "typeChanged";
    case DifferenceType::ArrayReordered: return "arrayReordered";
    case DifferenceType::Warning: return "warning";
  }
  return "";
}

// Exact spelling only: "Added" or "type_changed" are not kinds.
constexpr std::optional<DifferenceType> difference_type_from_spelling(std::string_view text) noexcept {
  for (auto type : {DifferenceType::Added, DifferenceType::Removed, DifferenceType::Changed,
                    DifferenceType::TypeChanged, DifferenceType::ArrayReordered, DifferenceType::Warning}) {
    if (spelling(type) == text) return type;
  }
  return std::nullopt;
}

}  // namespace quorvel::domain
