#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel::domain {

// When a comparison's exit status reports what it found: on any counted difference, or only
// on API schema changes that break clients or could not be classified.
enum class FailOn : std::uint8_t { Any, Breaking };

// "any" or "breaking", exactly; nothing for any other text.
constexpr std::optional<FailOn> parse_fail_on(std::string_view text) noexcept {
  if (text == "any") return FailOn::Any;
  if (text == "breaking") return FailOn::Breaking;
  return std::nullopt;
}

}  // namespace quorvel::domain
