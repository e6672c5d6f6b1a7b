#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/domain/compatibility.hpp"
#include "formats/domain/difference_severity.hpp"
#include "formats/domain/difference_type.hpp"
#include "formats/domain/record_reading.hpp"
#include "base/value/value.hpp"

namespace quorvel::domain {

// One difference at a path of structured data, an API schema, a database or image metadata.
struct StructuredDifference {
  std::uint64_t id = 0;
  std::string path;
  DifferenceType difference_type = DifferenceType::Changed;
  std::optional<value::Value> left_value;
  std::optional<value::Value> right_value;
  std::optional<std::string> left_type;
  std::optional<std::string> right_type;
  DifferenceSeverity severity = DifferenceSeverity::Info;
  std::string description;
  std::optional<std::string> display_path;
  std::optional<std::string> right_path;
  std::optional<std::string> rule_id;
  std::optional<Compatibility> compatibility;
  // For a reordered array: (left item index, right item index) of each matched item.
  std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> matched_items;

  friend bool operator==(const StructuredDifference&, const StructuredDifference&) = default;
};

value::Value to_value(const StructuredDifference& difference);
// Appends the indented JSON of to_value(difference) without building it; `depth` as for
// value::append_pretty_json.
void append_pretty_json(std::string& out, const StructuredDifference& difference, std::size_t depth);
value::Value to_value(const std::vector<StructuredDifference>& differences);

// Reads one item of a "differences" array back.
Read<StructuredDifference> read_structured_difference(const value::Value& item);
// Reads the "differences" array back; any malformed item fails the whole list.
Read<std::vector<StructuredDifference>> read_structured_differences(const value::Value& differences);
// The same, moving the left and right values out of a tree the caller no longer needs.
Read<std::vector<StructuredDifference>> read_structured_differences(value::Value&& differences);

}  // namespace quorvel::domain
