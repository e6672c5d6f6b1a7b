/*
 * Keeps a constant table of regular expressions for text such as times, IDs and durations, and
 * hands it out whole or one entry at a time. presets() gives a view of the table itself, while
 * preset() searches it in order and returns a copy of the match. The strings in both point at
 * literals, so they stay valid for the whole run.
 */
#include "core/text_rules/presets.hpp"

#include <algorithm>
#include <array>

namespace quorvel::comparison::text_rules {
namespace {

using domain::TextIgnoreRuleKind;

constexpr std::array<IgnorePreset, 6> table{{
    {"iso-timestamp", "ISO 8601 timestamps",
     "Dates with a time, such as 2026-10-12T10:00:01Z or 2026-10-12 10:00:01.250+02:00",
     R"(\b\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(?::\d{2}(?:[.,]\d+)?)?(?:Z|[+-]\d{2}(?::?\d{2})?)?)",
     TextIgnoreRuleKind::Text},
    {"log-timestamp", "Log timestamps",
     "Web server and syslog times, such as 12/Oct/2026:10:00:01 +0000 or Oct 12 10:00:01",
     R"(\b\d{2}/[A-Z][a-z]{2}/\d{4}:\d{2}:\d{2}:\d{2}(?: [+-]\d{4})?|\b[A-Z][a-z]{2} [ \d]\d \d{2}:\d{2}:\d{2}\b)",
     TextIgnoreRuleKind::Text},
    {"uuid", "UUIDs and GUIDs", "Such as 123e4567-e89b-12d3-a456-426614174000",
     R"(\b[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\b)", TextIgnoreRuleKind::Text},
    {"hex-address", "Memory addresses", "Hexadecimal numbers of 6 to 16 digits, such as 0x7ffd5e8c3a10",
     R"(\b0[xX][0-9A-Fa-f]{6,16}\b)", TextIgnoreRuleKind::Text},
    {"long-number", "Long numeric IDs", "Whole numbers of 6 or more digits, such as 1849302215", R"(\b\d{6,}\b)",
     TextIgnoreRuleKind::Text},
    {"duration", "Durations", "Such as 123ms, 1.5s, 250\u00B5s, or 2m30s",
     "\\b(?:\\d+(?:\\.\\d+)?(?:ns|us|\u00B5s|\u03BCs|ms|min|h|m|s))+\\b", TextIgnoreRuleKind::Text},
}};

}  // namespace

std::span<const IgnorePreset> presets() noexcept { return table; }

std::optional<IgnorePreset> preset(std::string_view id) noexcept {
  const auto found = std::find_if(table.begin(), table.end(), [&](const IgnorePreset& p) { return p.id == id; });
  if (found == table.end()) return std::nullopt;
  return *found;
}

}  // namespace quorvel::comparison::text_rules
