#include "domain/structured_compare_options.hpp"

#include "domain/member_writing.hpp"

namespace quorvel::domain {

using value::Value;

Value to_value(const StructuredCompareOptions& options) {
  value::Object keys;
  for (const auto& [path, field] : options.array_key_paths) keys.push(path, Value(field));
  value::Object o(5);
  o.push("ignorePaths", member_writing::string_array(options.ignore_paths));
  o.push("unorderedArrayPaths", member_writing::string_array(options.unordered_array_paths));
  o.push("arrayKeyPaths", Value(std::move(keys)));
  o.push("ignoreCasePaths", member_writing::string_array(options.ignore_case_paths));
  // The tree holds no NaN or infinity; such a tolerance is written as null rather than as a lie.
  auto tolerance = number::Number::from_f64(options.numeric_tolerance);
  o.push("numericTolerance", tolerance ? Value(*tolerance) : Value());
  return Value(std::move(o));
}

}  // namespace quorvel::domain
