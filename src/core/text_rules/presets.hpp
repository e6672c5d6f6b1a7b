#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "formats/domain/text_options.hpp"

namespace quorvel::comparison::text_rules {

// A built-in ignore rule chosen by name.
struct IgnorePreset {
  std::string_view id;
  std::string_view label;
  std::string_view description;
  std::string_view pattern;
  domain::TextIgnoreRuleKind kind = domain::TextIgnoreRuleKind::Text;
};

// The six presets, in their fixed order.
std::span<const IgnorePreset> presets() noexcept;

// The preset with this id, compared exactly.
std::optional<IgnorePreset> preset(std::string_view id) noexcept;

}  // namespace quorvel::comparison::text_rules
