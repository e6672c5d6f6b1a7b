/*
 * Hands texts to the comparison module's strict JSON reader and keeps only the value, or the
 * yes-or-no answer.
 */
#include "detection/strict_json.hpp"

#include "comparison/json/document.hpp"

namespace quorvel::detection {

std::optional<value::Value> read_strict_json(std::string_view text) {
  auto read = comparison::json::read_strict(text);
  if (!read) return std::nullopt;
  return std::move(read->value);
}

bool is_strict_json(std::string_view text) { return comparison::json::is_strict(text); }

}  // namespace quorvel::detection
