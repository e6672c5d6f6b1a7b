/*
 * Turns comparison options into an object value with the same five keys whether or not their lists
 * are empty.
 */
#include "domain/structured_compare_options.hpp"

#include "domain/record_reading.hpp"

namespace quorvel::domain {

using value::Value;

Value to_value(const StructuredCompareOptions& options) {
  value::Object keys;
  // Keys follow the map's iteration order, so equal options are written alike whatever order they
  // were filled in.
  for (const auto& [path, field] : options.array_key_paths) keys.push(path, Value(field));
  return RecordWriter()
      .put("ignorePaths", strings_value(options.ignore_paths))
      .put("unorderedArrayPaths", strings_value(options.unordered_array_paths))
      .put("arrayKeyPaths", Value(std::move(keys)))
      .put("ignoreCasePaths", strings_value(options.ignore_case_paths))
      .put("numericTolerance", f64_value(options.numeric_tolerance))
      .done();
}

}  // namespace quorvel::domain
