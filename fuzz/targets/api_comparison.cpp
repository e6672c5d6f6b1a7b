// Two API schema texts (between a NUL byte) compared: every difference is classified, breaking
// ones with a rule id that starts their description, and the result document's differences and
// the findings agree on every compatibility. A text against itself gives only the warnings that
// a side is not an API schema.

#include <array>
#include <cstdint>
#include <string>

#include "engines/api/comparison.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"
#include "base/value/value.hpp"

namespace {

using namespace quorvel;

void check_classified(const comparison::api::SchemaComparison& comparison) {
  const auto& differences = comparison.result.differences;
  std::array<std::size_t, 3> counted{};
  for (std::size_t i = 0; i < differences.size(); ++i) {
    const auto& d = differences[i];
    FUZZ_CHECK(d.id == i);
    FUZZ_CHECK(d.compatibility.has_value());
    counted[static_cast<std::size_t>(*d.compatibility)]++;
    const bool breaking = d.compatibility == domain::Compatibility::Breaking;
    FUZZ_CHECK(breaking == d.rule_id.has_value());
    FUZZ_CHECK((d.difference_type == domain::DifferenceType::Warning) == (d.compatibility == domain::Compatibility::Review));
    if (breaking) {
      const std::string& id = *d.rule_id;
      FUZZ_CHECK(id.size() == 6 && id.starts_with("API0") && id >= "API001" && id <= "API012");
      FUZZ_CHECK(d.description.starts_with("Breaking API change [" + id + "]: "));
    }
    // The result document writes "ruleId" only for breaking changes.
    const value::Value written = domain::to_value(d);
    FUZZ_CHECK(written.is_object());
    FUZZ_CHECK(breaking == written.as_object().contains("ruleId"));
  }
  const auto findings = comparison::api::findings(differences);
  FUZZ_CHECK(findings.size() == differences.size());
  std::array<std::size_t, 3> found{};
  for (const auto& f : findings) found[static_cast<std::size_t>(f.compatibility)]++;
  FUZZ_CHECK(found == counted);
  FUZZ_CHECK(!comparison.result.notes.empty());
  FUZZ_CHECK(comparison.result.warnings.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_at(fuzz::as_text(data, size), '\0');
  const std::string left = encodings::lossy_utf8(parts[0]);
  const std::string right = encodings::lossy_utf8(parts.size() > 1 ? parts[1] : std::string_view());
  if (const auto compared = comparison::api::compare_schemas(left, right)) check_classified(*compared);
  if (const auto itself = comparison::api::compare_schemas(left, left)) {
    check_classified(*itself);
    for (const auto& d : itself->result.differences) {
      FUZZ_CHECK(d.difference_type == domain::DifferenceType::Warning && d.path == "$");
      FUZZ_CHECK(d.description.find("source is not an API schema") != std::string::npos);
    }
  }
  return 0;
}
