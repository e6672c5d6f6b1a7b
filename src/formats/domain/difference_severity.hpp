/*
 * Maps each severity to its written word and back. Reading tries the words that spelling gives, so
 * each word stands in one place and only an exact match is accepted.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel::domain {

// How much a difference matters, from least to most.
enum class DifferenceSeverity : std::uint8_t { Info, Warning, Material };

constexpr std::string_view spelling(DifferenceSeverity severity) noexcept {
  switch (severity) {
    case DifferenceSeverity::Info: return "info";
    case DifferenceSeverity::Warning: return "warning";
    case DifferenceSeverity::Material: return "material";
  }
  return "";
}

constexpr std::optional<DifferenceSeverity> difference_severity_from_spelling(std::string_view text) noexcept {
  // A severity missing from this list could be written but not read back.
  for (auto severity : {DifferenceSeverity::Info, DifferenceSeverity::Warning, DifferenceSeverity::Material}) {
    if (spelling(severity) == text) return severity;
  }
  return std::nullopt;
}

}  // namespace quorvel::domain
