#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/domain/formatting_difference.hpp"
#include "formats/domain/text_comparison_result.hpp"
#include "formats/domain/text_options.hpp"
#include "formats/office/formatting/vocabulary.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::document::formatting {

// Most formatting differences listed.
inline constexpr std::size_t MOST_FORMATTING_DIFFERENCES = 1'000;

struct AddedDifferences {
  // At most MOST_FORMATTING_DIFFERENCES, each with the id of its line difference.
  std::vector<domain::FormattingDifference> differences;
  // Says how many were shown of how many, when not all were.
  std::optional<std::string> note;
};

// Adds the formatting differences of two documents to the line comparison of their texts: the
// paragraphs whose text is the same on both sides are paired and compared; a change through at
// least three paragraphs and half the compared characters is listed once for all of them, the
// rest paragraph by paragraph; the differences join the text differences in document order, ids
// are renumbered from 0 and the changed, total and formatting counts rise. A paragraph whose text
// changed, or that an ignore-lines rule hides, gets none. Cancellation ("Comparison canceled")
// and a rule that does not compile leave the comparison as it was.
std::expected<AddedDifferences, errors::AppError> add_differences(domain::TextComparisonResult& comparison,
                                                                  const Formatting& left, const Formatting& right,
                                                                  const domain::TextCompareOptions& options,
                                                                  const std::function<bool()>& cancelled);

}  // namespace quorvel::comparison::document::formatting
