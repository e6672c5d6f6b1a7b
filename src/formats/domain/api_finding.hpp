#pragma once

#include <optional>
#include <string>

#include "formats/domain/compatibility.hpp"
#include "base/value/value.hpp"

namespace quorvel::domain {

// One classified change of an API schema comparison.
struct ApiFinding {
  std::string path;
  std::optional<std::string> rule_id;
  Compatibility compatibility = Compatibility::Review;
  std::string description;

  friend bool operator==(const ApiFinding&, const ApiFinding&) = default;
};

// "path", "ruleId" (left out when absent), "compatibility", "description".
value::Value to_value(const ApiFinding& finding);

}  // namespace quorvel::domain
