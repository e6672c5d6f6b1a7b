// The JSON comparison: the input's parts between NUL bytes are the left text, the right text and,
// when there is a third, the stored comparison options (paths to ignore, unordered arrays, array
// keys, case, tolerance) as JSON. What compares gives valid UTF-8 throughout, and a text that reads
// compared with itself has no differences but warnings (of duplicate member names).

#include <cstdint>

#include "engines/json/comparison.hpp"
#include "engines/structured/comparison_entry.hpp"
#include "formats/domain/difference_type.hpp"
#include "formats/domain/stored/record_text.hpp"
#include "formats/domain/structured_compare_options.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"
#include "base/value/json_writer.hpp"

namespace {

using namespace quorvel;

void check_result(const domain::StructuredComparisonResult& result) {
  const auto texts = comparison::structured::side_texts(result);
  FUZZ_CHECK(texts && encodings::is_valid_utf8(texts->left) && encodings::is_valid_utf8(texts->right));
  for (const auto& difference : result.differences) {
    FUZZ_CHECK(encodings::is_valid_utf8(difference.path));
    FUZZ_CHECK(encodings::is_valid_utf8(difference.description));
    FUZZ_CHECK(encodings::is_valid_utf8(value::to_compact_json(domain::to_value(difference))));
  }
  for (const auto& warning : result.warnings) FUZZ_CHECK(encodings::is_valid_utf8(warning));
  for (const auto& note : result.notes) FUZZ_CHECK(encodings::is_valid_utf8(note));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_at(fuzz::as_text(data, size), '\0');
  if (parts.size() < 2 || parts.size() > 3) return 0;
  domain::StructuredCompareOptions options;
  if (parts.size() == 3) {
    auto tree = domain::stored::parse_record_text(parts[2]);
    if (!tree) return 0;
    auto read = domain::read_structured_compare_options(*tree);
    if (!read) return 0;
    options = std::move(*read);
  }
  auto compared = comparison::json::compare_documents(parts[0], parts[1], options);
  if (!compared) {
    FUZZ_CHECK(encodings::is_valid_utf8(compared.error().describe()));
    return 0;
  }
  check_result(*compared);
  auto same = comparison::json::compare_documents(parts[0], parts[0], options);
  FUZZ_CHECK(same.has_value());
  check_result(*same);
  for (const auto& difference : same->differences) FUZZ_CHECK(difference.difference_type == domain::DifferenceType::Warning);
  return 0;
}
