#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel::domain {

// How an API schema change affects its clients; Review is a change no rule could classify.
enum class Compatibility : std::uint8_t { Breaking, NonBreaking, Review };

constexpr std::string_view spelling(Compatibility compatibility) noexcept {
  switch (compatibility) {
    case Compatibility::Breaking: return "breaking";
    case Compatibility::NonBreaking: return "nonBreaking";
    case Compatibility::Review: return "review";
  }
  return "";
}

constexpr std::optional<Compatibility> compatibility_from_spelling(std::string_view text) noexcept {
  for (auto compatibility : {Compatibility::Breaking, Compatibility::NonBreaking, Compatibility::Review}) {
    if (spelling(compatibility) == text) return compatibility;
  }
  return std::nullopt;
}

}  // namespace quorvel::domain
