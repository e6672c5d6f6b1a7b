/*
 * Classifies the warnings raised while reading both sides, then adds each result to the
 * differences as a numbered record and its message to the warning list.
 */
#include "engines/structured/source_warnings.hpp"

#include <algorithm>

#include "formats/warnings/classify.hpp"

namespace quorvel::comparison::structured {

void append_source_warnings(std::span<const std::pair<warnings::Source, warnings::SourceWarning>> raised,
                            std::span<const std::string> paths, Differences& differences,
                            std::vector<std::string>& warnings) {
  if (raised.empty()) return;
  const std::vector<warnings::ClassifiedWarning> classified = warnings::classify(raised);
  for (std::size_t i = 0; i < classified.size(); ++i) {
    domain::StructuredDifference d;
    // The id is the record's index, so it must be taken before the push.
    d.id = differences.size();
    // The subtraction needs at least one path, which one path per raised warning ensures.
    d.path = paths[std::min(i, paths.size() - 1)];
    d.difference_type = domain::DifferenceType::Warning;
    d.severity = classified[i].material ? domain::DifferenceSeverity::Material : domain::DifferenceSeverity::Warning;
    d.description = classified[i].message;
    differences.push_back(std::move(d));
  }
  for (const auto& warning : classified) warnings.push_back(warning.message);
}

}  // namespace quorvel::comparison::structured
