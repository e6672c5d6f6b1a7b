/*
 * Converts structured comparison options to a value tree and back. Writing puts out all five keys
 * even for default options. Reading starts from a default object and overwrites the fields whose
 * keys are present, and the first malformed member ends it with an error, so no partly filled
 * options are returned.
 */
#include "formats/domain/structured_compare_options.hpp"

#include "formats/domain/record_reading.hpp"

namespace quorvel::domain {

using value::Value;

Value to_value(const StructuredCompareOptions& options) {
  value::Object keys;
  // A map cannot hold the same path twice, so the written object has no repeated member.
  for (const auto& [path, field] : options.array_key_paths) keys.push(path, Value(field));
  return RecordWriter()
      .put("ignorePaths", strings_value(options.ignore_paths))
      .put("unorderedArrayPaths", strings_value(options.unordered_array_paths))
      .put("arrayKeyPaths", Value(std::move(keys)))
      .put("ignoreCasePaths", strings_value(options.ignore_case_paths))
      .put("numericTolerance", f64_value(options.numeric_tolerance))
      .done();
}

namespace {

// A missing member gives an empty map, but a null one is refused because it is not an object. One
// field name that is not a string fails the whole member.
Read<std::map<std::string, std::string>> read_array_key_paths(const RecordReader& r) {
  std::map<std::string, std::string> paths;
  const Value* v = r.find("arrayKeyPaths");
  if (v == nullptr) return paths;
  const value::Object* members = v->if_object();
  if (members == nullptr) return std::unexpected(r.member_error("arrayKeyPaths", "must be an object of strings"));
  for (const auto& [path, field] : *members) {
    const std::string* name = field.if_string();
    if (name == nullptr) return std::unexpected(r.member_error("arrayKeyPaths", "must be an object of strings"));
    paths.insert_or_assign(path, *name);
  }
  return paths;
}

}  // namespace

Read<StructuredCompareOptions> read_structured_compare_options(const Value& object) {
  auto r = RecordReader::of(object, "structured options");
  if (!r) return std::unexpected(std::move(r.error()));
  StructuredCompareOptions options;
  // Each key is paired with the address of its own vector, so the loop body fills the right field
  // without naming it.
  for (auto [key, list] : {std::pair{"ignorePaths", &options.ignore_paths},
                           std::pair{"unorderedArrayPaths", &options.unordered_array_paths},
                           std::pair{"ignoreCasePaths", &options.ignore_case_paths}}) {
    auto texts = r->strings_or_empty(key);
    if (!texts) return std::unexpected(std::move(texts.error()));
    *list = std::move(*texts);
  }
  auto key_paths = read_array_key_paths(*r);
  if (!key_paths) return std::unexpected(std::move(key_paths.error()));
  options.array_key_paths = std::move(*key_paths);
  // Unlike most optional members, a null tolerance is refused rather than taken as the default.
  if (const Value* tolerance = r->find("numericTolerance")) {
    // Whole numbers are accepted as doubles, and the sign is kept: -2 is read as -2.0.
    auto number = read_f64(*tolerance, "structured options.numericTolerance");
    if (!number) return std::unexpected(std::move(number.error()));
    options.numeric_tolerance = *number;
  }
  return options;
}

}  // namespace quorvel::domain
