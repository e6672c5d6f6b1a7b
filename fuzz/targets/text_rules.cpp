// Ignore rules as the user writes them (--ignore-text, --ignore-lines, --ignore-columns) and the
// number tolerance: the input's parts between NUL bytes are rules (each one's first byte chooses
// its kind and whether it is enabled), then the tolerance, then the line the compiled rules are
// applied to. A rule's own problem and the compiled options must agree, and matches stay in the line.

#include <cstdint>
#include <string>
#include <vector>

#include "core/text_rules/text_rules.hpp"
#include "driver/fuzz_check.hpp"

namespace {

using namespace quorvel;
using domain::TextIgnoreRuleKind;

constexpr TextIgnoreRuleKind kinds[] = {TextIgnoreRuleKind::Text, TextIgnoreRuleKind::Lines, TextIgnoreRuleKind::Columns};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_at(fuzz::as_text(data, size), '\0');
  if (parts.size() < 2 || parts.size() > 8) return 0;
  domain::TextCompareOptions options;
  bool every_rule_usable = true;
  for (std::size_t i = 0; i + 2 < parts.size(); ++i) {
    std::string_view part = parts[i];
    const std::uint8_t choice = fuzz::take_byte(part);
    domain::TextIgnoreRule rule{std::string(part), kinds[choice % 3], (choice & 0x10) == 0, std::nullopt};
    if (const auto problem = comparison::text_rules::rule_problem(rule.pattern, rule.kind)) {
      FUZZ_CHECK(!problem->empty());
      every_rule_usable = false;
    }
    options.ignore_rules.push_back(std::move(rule));
  }
  options.number_tolerance = std::string(parts[parts.size() - 2]);
  options.ignore_comments = !parts.back().empty() && parts.back().front() == '#';
  const std::string_view line = parts.back();

  auto rules = comparison::text_rules::TextRules::compile(options, "python");
  if (!rules) {
    FUZZ_CHECK(!rules.error().text().empty());
    return 0;
  }
  FUZZ_CHECK(every_rule_usable);
  if (rules->tolerance) FUZZ_CHECK(*rules->tolerance >= 0);
  std::vector<encodings::ByteRange> ranges;
  rules->push_text_matches(line, ranges);
  for (const auto& range : ranges) FUZZ_CHECK(range.start <= range.end && range.end <= line.size());
  if (rules->line_patterns) (void)rules->line_patterns->matches_any(line);
  return 0;
}
