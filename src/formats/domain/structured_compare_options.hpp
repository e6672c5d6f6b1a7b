#pragma once

#include <map>
#include <string>
#include <vector>

#include "formats/domain/record_reading.hpp"
#include "base/value/value.hpp"

namespace quorvel::domain {

// The path rules of a structured comparison as a report export records them.
struct StructuredCompareOptions {
  std::vector<std::string> ignore_paths;
  std::vector<std::string> unordered_array_paths;
  // Array path to the name of the field that pairs its items; ordered so it is written sorted.
  std::map<std::string, std::string> array_key_paths;
  std::vector<std::string> ignore_case_paths;
  double numeric_tolerance = 0.0;

  friend bool operator==(const StructuredCompareOptions&, const StructuredCompareOptions&) = default;
};

value::Value to_value(const StructuredCompareOptions& options);
// Every key is optional; unknown keys are skipped; a null member is refused.
Read<StructuredCompareOptions> read_structured_compare_options(const value::Value& object);

}  // namespace quorvel::domain
