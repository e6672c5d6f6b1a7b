// The merge by data of three JSON texts (the parts of the input between NUL bytes): `merge_file`
// never fails; without byte order marks, ours and theirs equal to one another or to the base
// give ours' text, the base left alone by ours gives theirs'; a result merged by data with
// conflicts resolves, through its markers, to texts that read as JSON.

#include <cstdint>
#include <string>

#include "driver/fuzz_check.hpp"
#include "engines/data_merge/data_merge.hpp"
#include "formats/conflict_markers/conflict_markers.hpp"
#include "formats/json/syntax.hpp"

namespace {

using namespace quorvel;
namespace data_merge = comparison::data_merge;

bool marked(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

bool reads(std::string_view text) {
  if (marked(text)) text.remove_prefix(3);
  return comparison::json::syntax::read_document(text).has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_at(fuzz::as_text(data, size), '\0');
  if (parts.size() < 3) return 0;
  const std::string_view base = parts[0], ours = parts[1], theirs = parts[2];
  const auto json = comparison::data::DataFormat::Json;
  const auto result = data_merge::merge_file(base, ours, theirs, json, false, std::nullopt);
  FUZZ_CHECK(result.data_merge.has_value());
  FUZZ_CHECK(result.clean == (result.conflicts == 0));
  if (!marked(base) && !marked(ours) && !marked(theirs)) {
    FUZZ_CHECK(data_merge::merge_file(base, ours, ours, json, false, std::nullopt).merged == ours);
    FUZZ_CHECK(data_merge::merge_file(base, ours, base, json, false, std::nullopt).merged == ours);
    FUZZ_CHECK(data_merge::merge_file(base, base, theirs, json, false, std::nullopt).merged == theirs);
  }
  if (result.data_merge->method == domain::DataMergeMethod::Data) {
    FUZZ_CHECK(reads(result.merged) || !result.clean);
    if (!result.clean) {
      const auto resolved = comparison::conflict_markers::resolve(result.merged);
      FUZZ_CHECK(resolved.has_value());
      FUZZ_CHECK(reads(resolved->ours) && reads(resolved->theirs));
    }
  }
  return 0;
}
