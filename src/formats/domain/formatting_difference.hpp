#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/value/value.hpp"

namespace quorvel::domain {

// One passage of a formatting difference: an excerpt of the document's text, when the passage
// is a stretch of a paragraph, and the changes of its formatting as phrases ("made bold").
struct FormattedPassage {
  std::optional<std::string> text;
  std::vector<std::string> changes;

  friend bool operator==(const FormattedPassage&, const FormattedPassage&) = default;
};

// The passages of one formatting difference; `id` is the id (and position) of the line
// difference it is listed as in the same result.
struct FormattingDifference {
  std::uint64_t id = 0;
  std::vector<FormattedPassage> passages;

  friend bool operator==(const FormattingDifference&, const FormattingDifference&) = default;
};

// {"text" (when it has one), "changes"}.
value::Value to_value(const FormattedPassage& passage);

}  // namespace quorvel::domain
