#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engines/api/rules.hpp"
#include "formats/domain/api_finding.hpp"
#include "formats/domain/structured_comparison_result.hpp"
#include "base/errors/app_error.hpp"
#include "base/threads/scoped_thread.hpp"
#include "base/value/tree.hpp"

// The API schema comparison: both schemas read, their trees compared place by place (parameter
// lists paired by name), GraphQL kind changes and review warnings added, and every difference
// classified as breaking (with its rule), non-breaking, or to review.
namespace quorvel::comparison::api {

// The comparison's result: the compared documents, the classified differences, no warnings (the
// review warnings are among the differences), the notes (the verdict first, then what reading
// said), the counts; and whether either schema is GraphQL or SQL.
struct SchemaComparison {
  domain::StructuredComparisonResult result;
  bool graphql_or_sql = false;
};

// Compares two schema texts on the calling thread (reading the right side on a second worker).
// A side that cannot be read fails the comparison, the left side's failure first.
std::expected<SchemaComparison, errors::AppError> compare_schemas(std::string_view left, std::string_view right);

// The same on the structured worker thread ("quorvel-structured", 256 MiB stack).
std::expected<SchemaComparison, errors::AppError> compare(std::string_view left, std::string_view right);
// The same on a worker started with these settings; a worker that cannot start is the error.
std::expected<SchemaComparison, errors::AppError> compare_on(threads::ScopedThread::Settings worker, std::string_view left,
                                                             std::string_view right);

// One finding per classified difference, in order.
std::vector<domain::ApiFinding> findings(const std::vector<domain::StructuredDifference>& differences);

// The value path of each "parameters" array 17 levels deep at most, and whether its items can be
// paired by name (objects with distinct string names).
using ParameterLists = std::map<std::string, bool>;
ParameterLists parameter_lists(const value::Node& tree);
// The array-key entries for the lists keyable on both sides: path -> "name".
std::map<std::string, std::string> parameter_options(const ParameterLists& left, const ParameterLists& right);

// Adds to `references` the "$ref" texts reachable from a tree's responses and requests, each
// local reference followed once.
void collect_reference_sets(const value::Node& tree, ReferenceSets& references);

}  // namespace quorvel::comparison::api
