/*
 * Turns the data rules gathered from the command line into the options of a structured comparison,
 * leaving the rules themselves unchanged.
 */
#include "face/cli/arguments/compare_options.hpp"

#include "core/text_numbers/tolerance.hpp"

namespace quorvel::cli::arguments {

domain::StructuredCompareOptions DataRules::options(const std::optional<std::string>& number_tolerance) const {
  domain::StructuredCompareOptions options;
  options.ignore_paths = ignore_paths;
  options.unordered_array_paths = unordered_arrays;
  options.array_key_paths = array_keys;
  options.ignore_case_paths = ignore_case_paths;
  // A tolerance that is absent, refused or blank leaves the default in place, and a refusal is not
  // reported from here.
  if (number_tolerance) {
    if (auto parsed = comparison::text_numbers::parse_tolerance(*number_tolerance); parsed && *parsed)
      options.numeric_tolerance = **parsed;
  }
  return options;
}

}  // namespace quorvel::cli::arguments
