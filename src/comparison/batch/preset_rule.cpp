#include "comparison/batch/preset_rule.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "errors/lossy_text.hpp"

namespace quorvel::comparison::batch {

namespace {

constexpr const char* UNKNOWN_PRESET = "Unknown ignore preset {}; the presets are {}";
constexpr std::string_view PRESET_LIST = "iso-timestamp, log-timestamp, uuid, hex-address, long-number, duration";

// The six presets and their patterns, all of kind text. They belong with the text rules; this
// table stands in until the text rules' own preset table is here to look them up in.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> PRESETS = {{
    {"iso-timestamp", R"(\b\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(?::\d{2}(?:[.,]\d+)?)?(?:Z|[+-]\d{2}(?::?\d{2})?)?)"},
    {"log-timestamp",
     R"(\b\d{2}/[A-Z][a-z]{2}/\d{4}:\d{2}:\d{2}:\d{2}(?: [+-]\d{4})?|\b[A-Z][a-z]{2} [ \d]\d \d{2}:\d{2}:\d{2}\b)"},
    {"uuid", R"(\b[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\b)"},
    {"hex-address", R"(\b0[xX][0-9A-Fa-f]{6,16}\b)"},
    {"long-number", R"(\b\d{6,}\b)"},
    {"duration", "\\b(?:\\d+(?:\\.\\d+)?(?:ns|us|\u00b5s|\u03bcs|ms|min|h|m|s))+\\b"},
}};

}  // namespace

std::expected<domain::TextIgnoreRule, std::string> preset_rule(std::string_view id) {
  for (const auto& [preset_id, pattern] : PRESETS) {
    if (preset_id == id) {
      return domain::TextIgnoreRule{std::string(pattern), domain::TextIgnoreRuleKind::Text, true, std::string(id)};
    }
  }
  return std::unexpected(fmt::format(UNKNOWN_PRESET, errors::quoted_form(id), PRESET_LIST));
}

}  // namespace quorvel::comparison::batch
