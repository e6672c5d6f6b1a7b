// The merge by data of three YAML texts (the parts of the input between NUL bytes), through the
// YAML writer and layout keeping: `merge_file` never fails; without byte order marks, ours and
// theirs equal to one another or to the base give ours' text, the base left alone by ours gives
// theirs'; a clean result merged by data reads as YAML, and one with conflicts resolves, through its
// markers, to texts that read as YAML.

#include <cstdint>
#include <string>

#include "driver/fuzz_check.hpp"
#include "engines/data_merge/data_merge.hpp"
#include "formats/conflict_markers/conflict_markers.hpp"
#include "formats/yaml/reading.hpp"

namespace {

using namespace quorvel;
namespace data_merge = comparison::data_merge;

bool ydm_marked(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

bool ydm_reads(std::string_view text) { return comparison::yaml::read_stream(text, "Merged").has_value(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_at(fuzz::as_text(data, size), '\0');
  if (parts.size() < 3) return 0;
  const std::string_view base = parts[0], ours = parts[1], theirs = parts[2];
  if (base.size() + ours.size() + theirs.size() > 8192) return 0;
  const auto yaml = comparison::data::DataFormat::Yaml;
  const auto result = data_merge::merge_file(base, ours, theirs, yaml, false, std::nullopt);
  FUZZ_CHECK(result.data_merge.has_value());
  FUZZ_CHECK(result.clean == (result.conflicts == 0));
  if (!ydm_marked(base) && !ydm_marked(ours) && !ydm_marked(theirs)) {
    FUZZ_CHECK(data_merge::merge_file(base, ours, ours, yaml, false, std::nullopt).merged == ours);
    FUZZ_CHECK(data_merge::merge_file(base, ours, base, yaml, false, std::nullopt).merged == ours);
    FUZZ_CHECK(data_merge::merge_file(base, base, theirs, yaml, false, std::nullopt).merged == theirs);
  }
  if (result.data_merge->method == domain::DataMergeMethod::Data) {
    FUZZ_CHECK(ydm_reads(result.merged) || !result.clean);
    if (!result.clean) {
      const auto resolved = comparison::conflict_markers::resolve(result.merged);
      FUZZ_CHECK(resolved.has_value());
      FUZZ_CHECK(ydm_reads(resolved->ours) && ydm_reads(resolved->theirs));
    }
  }
  return 0;
}
