/*
 * Turns the ignore options of a comparison into compiled patterns, merged column ranges, a comment
 * decision and a number tolerance, then finds the ignored byte ranges of a line. compile first
 * checks every rule through checked_rule, then sorts the enabled ones by kind, and returns the
 * first problem as a sentence. rule_problem uses the same check for a single rule, so both give
 * the same wording. push_text_matches reads only the text patterns and columns that compile has
 * filled in.
 */
#include "core/text_rules/text_rules.hpp"

#include <fmt/format.h>

#include "core/syntax/language_profiles.hpp"
#include "core/text_numbers/tolerance.hpp"
#include "base/encodings/text_scan.hpp"

namespace quorvel::comparison::text_rules {
namespace {

using domain::TextIgnoreRuleKind;
using errors::AppError;

constexpr auto too_many_rules = "A comparison takes at most {} ignore rules; {} were given";
constexpr auto bad_columns = "The ignored columns {} {}";
constexpr auto bad_pattern = "The ignore pattern {} {}";
constexpr auto pattern_too_long = "is longer than {} characters";
constexpr auto bad_line_patterns = "The ignore line patterns {}";
constexpr std::string_view language_not_known =
    "Comments are compared: the language of the text is not known, so neither is how its comments are written";
constexpr auto comments_not_known = "Comments are compared: how comments are written in {} is not known";

AppError invalid_rule(std::string sentence) {
  return AppError::with_text(AppError::Kind::InvalidIgnoreRule, std::move(sentence));
}

// A usable rule, with its compiled pattern when it is a text or lines rule with a pattern; or
// the sentence of its problem.
std::expected<std::optional<Pattern>, std::string> checked_rule(std::string_view pattern, TextIgnoreRuleKind kind) {
  // Tested before the kind, so an empty pattern is usable for columns too.
  if (pattern.empty()) return std::nullopt;
  // Columns are parsed here just to find a problem; the ranges are dropped and compile parses them
  // again. The length limit below does not apply to them.
  if (kind == TextIgnoreRuleKind::Columns) {
    const auto columns = parse_columns(pattern);
    if (!columns) return std::unexpected(fmt::format(bad_columns, quoted(pattern), columns.error()));
    return std::nullopt;
  }
  // Counts characters, not bytes: 1000 two-byte letters pass. A count of 1001 is enough to know
  // that the pattern is too long, hence the limit passed in. This comes before build so that an
  // overlong pattern is not compiled.
  if (encodings::char_count(pattern, longest_pattern + 1) > longest_pattern)
    return std::unexpected(fmt::format(bad_pattern, quoted(pattern), fmt::format(pattern_too_long, longest_pattern)));
  auto built = build(pattern);
  if (!built) return std::unexpected(fmt::format(bad_pattern, quoted(pattern), describe_regex_error(built.error())));
  return std::optional<Pattern>(std::move(*built));
}

// Sets at most one of comment_language and comment_note, and neither when comments are not to be
// ignored. An unknown comment syntax is not an error: the comparison goes on with comments
// included and the note says why.
void settle_comments(TextRules& rules, std::optional<std::string_view> language) {
  if (!rules.options().ignore_comments) return;
  if (!language) {
    rules.comment_note = std::string(language_not_known);
  } else if (syntax::comment_syntax(*language)) {
    rules.comment_language = std::string(*language);
  } else if (*language == "text" || *language == "plaintext") {
    rules.comment_note = std::string(language_not_known);
  } else {
    rules.comment_note = fmt::format(comments_not_known, *language);
  }
}

}  // namespace

std::optional<std::string> rule_problem(std::string_view pattern, TextIgnoreRuleKind kind) {
  auto checked = checked_rule(pattern, kind);
  if (!checked) return std::move(checked.error());
  return std::nullopt;
}

std::expected<TextRules, AppError> TextRules::compile(const domain::TextCompareOptions& options,
                                                      std::optional<std::string_view> language) {
  const auto& rules = options.ignore_rules;
  if (rules.size() > most_ignore_rules)
    return std::unexpected(invalid_rule(fmt::format(too_many_rules, most_ignore_rules, rules.size())));

  // Every rule is checked, enabled or not, before any is used.
  std::vector<std::optional<Pattern>> compiled;
  // compiled runs parallel to rules, with an empty entry for a column rule or an empty pattern, so
  // the index i below fits both.
  compiled.reserve(rules.size());
  for (const domain::TextIgnoreRule& rule : rules) {
    auto checked = checked_rule(rule.pattern, rule.kind);
    if (!checked) return std::unexpected(invalid_rule(std::move(checked.error())));
    compiled.push_back(std::move(*checked));
  }

  TextRules result(options);
  std::vector<Pattern> line_patterns;
  std::vector<ColumnRange> columns;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const domain::TextIgnoreRule& rule = rules[i];
    if (!rule.enabled || rule.pattern.empty()) continue;
    switch (rule.kind) {
      // The entry holds a pattern here: checked_rule gives one for each text or lines rule whose
      // pattern is not empty, and empty ones were skipped above.
      case TextIgnoreRuleKind::Text: result.text_patterns.push_back(std::move(*compiled[i])); break;
      case TextIgnoreRuleKind::Lines: line_patterns.push_back(std::move(*compiled[i])); break;
      case TextIgnoreRuleKind::Columns: {
        const auto parsed = parse_columns(rule.pattern);
        if (parsed) columns.insert(columns.end(), parsed->begin(), parsed->end());
        break;
      }
    }
  }
  result.ignored_columns = merged_columns(std::move(columns));
  // The set is left unset when there are no line patterns, because removes_text takes its mere
  // presence as a sign that lines lose text.
  if (!line_patterns.empty()) {
    // Joining the patterns can fail even though each one compiled alone, so this has its own error
    // sentence.
    auto set = PatternSet::build(std::move(line_patterns));
    if (!set) return std::unexpected(invalid_rule(fmt::format(bad_line_patterns, describe_regex_error(set.error()))));
    result.line_patterns = std::move(*set);
  }
  settle_comments(result, language);
  // Read after the rules, so when both are bad the rule is the one reported.
  auto tolerance = text_numbers::parse_tolerance(options.number_tolerance.value_or(std::string()));
  if (!tolerance) return std::unexpected(invalid_rule(std::move(tolerance.error())));
  result.tolerance = *tolerance;
  return result;
}

void TextRules::push_text_matches(std::string_view line, std::vector<encodings::ByteRange>& out) const {
  for (const Pattern& pattern : text_patterns) pattern.push_matches(line, out);
  if (ignored_columns.empty()) return;
  // One walk over the line serves every range: they are sorted and never touch.
  std::size_t byte = 0;
  std::uint64_t index = 0;  // of the character at `byte`, from 0
  // Moves forward to the character with this index from 0, or to the end of the line, and returns
  // its byte offset. It cannot go back, so targets must not decrease.
  const auto advance_to = [&](std::uint64_t target) {
    while (index < target && byte < line.size()) {
      byte += encodings::character_at(line, byte).length;
      ++index;
    }
    return byte;
  };
  for (const ColumnRange& range : ignored_columns) {
    // Columns count from 1 and include their end, so start - 1 characters precede the range and
    // the offset after character end closes it. In "aébcxx" columns 2-3 begin at byte 1 and end at
    // byte 4, as é takes two bytes.
    const std::size_t start = advance_to(range.start - 1);
    const std::size_t end = range.end ? advance_to(*range.end) : line.size();
    // A range that begins past the end of the line comes out empty and is dropped.
    if (start < end) out.push_back({start, end});
    if (byte >= line.size()) break;
  }
}

}  // namespace quorvel::comparison::text_rules
