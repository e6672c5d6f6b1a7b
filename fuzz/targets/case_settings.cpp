// Option values of a top level and a case from bytes (a YAML manifest's mappings): `case_settings`
// gives settings or one sentence; the joined rule lists keep the top level's first.

#include <cstdint>
#include <string>

#include "base/encodings/utf8.hpp"
#include "dispatch/batch/case_settings.hpp"
#include "dispatch/batch/manifest.hpp"
#include "driver/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  std::string_view input = fuzz::as_text(data, size);
  const auto parts = fuzz::split_at(input, '\0');
  const std::string top_text = encodings::lossy_utf8(parts[0]);
  const std::string own_text = parts.size() > 1 ? encodings::lossy_utf8(parts[1]) : std::string();
  // Each part is a flow mapping of option keys; the manifest reader checks their forms.
  const std::string text = "{" + top_text + (top_text.empty() ? "" : ", ") + "comparisons: [{left: a, right: b" +
                           (own_text.empty() ? "" : ", ") + own_text + "}]}";
  const auto manifest = comparison::batch::read_manifest(text);
  if (!manifest) return 0;
  const auto& top = manifest->options;
  const auto& own = manifest->comparisons.front().options;
  const auto settings = comparison::batch::case_settings(top, own);
  if (!settings) {
    FUZZ_CHECK(!settings.error().describe().empty());
    FUZZ_CHECK(encodings::is_valid_utf8(settings.error().describe()));
    return 0;
  }
  // The top level's rules come before the case's of the same key.
  const auto alone = comparison::batch::case_settings(top, {});
  if (alone) {
    const auto& all = settings->text.ignore_rules;
    const auto& first = alone->text.ignore_rules;
    FUZZ_CHECK(first.size() <= all.size());
    // Presets lead both lists; the top level's patterns of each kind precede the case's.
    std::size_t matched = 0;
    for (const auto& rule : all)
      if (matched < first.size() && rule == first[matched]) ++matched;
    FUZZ_CHECK(matched == first.size());
  }
  FUZZ_CHECK(settings->text.ignore_rules.size() <= 50);
  return 0;
}
