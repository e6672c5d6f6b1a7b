/*
 * Turns the id of a built-in ignore preset into an enabled ignore rule filled from the preset
 * table, or into an error that quotes the id and lists the ids the table holds.
 */
#include "dispatch/batch/preset_rule.hpp"

#include <fmt/format.h>

#include "core/text_rules/presets.hpp"
#include "base/errors/lossy_text.hpp"

namespace quorvel::comparison::batch {

namespace {

constexpr const char* UNKNOWN_PRESET = "Unknown ignore preset {}; the presets are {}";

// The ids of the presets in their order, separated by commas.
std::string preset_list() {
  std::string list;
  for (const text_rules::IgnorePreset& preset : text_rules::presets()) {
    // The list is empty only before the first id, so no comma leads or trails.
    if (!list.empty()) list += ", ";
    list += preset.id;
  }
  return list;
}

}  // namespace

std::expected<domain::TextIgnoreRule, std::string> preset_rule(std::string_view id) {
  if (const auto preset = text_rules::preset(id))
    return domain::TextIgnoreRule{std::string(preset->pattern), preset->kind, true, std::string(id)};
  return std::unexpected(fmt::format(UNKNOWN_PRESET, errors::quoted_form(id), preset_list()));
}

}  // namespace quorvel::comparison::batch
