#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "formats/domain/comparison_summary.hpp"
#include "formats/domain/structured_comparison_result.hpp"
#include "formats/domain/structured_difference.hpp"
#include "base/errors/app_error.hpp"
#include "base/value/tree.hpp"

// The XML comparison: both documents read and turned into their value form side by side, the
// element trees compared, the list capped, and notes on the markup elements do not show.

namespace quorvel::comparison::xml {

struct XmlComparison {
  std::vector<domain::StructuredDifference> differences;
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
  domain::ComparisonSummary summary;
  // The value forms, each root with its "namespaces".
  value::Document left;
  value::Document right;
};

// The comparison with both documents kept as arena trees.
std::expected<XmlComparison, errors::AppError> compare_documents(std::string_view left, std::string_view right);

// The structured comparison result: the same, with the value forms and texts in it.
std::expected<domain::StructuredComparisonResult, errors::AppError> compare(std::string_view left,
                                                                            std::string_view right);

}  // namespace quorvel::comparison::xml
