#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_rules/columns.hpp"
#include "core/text_rules/patterns.hpp"
#include "formats/domain/text_options.hpp"
#include "base/encodings/byte_range.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::text_rules {

inline constexpr std::size_t most_ignore_rules = 50;
inline constexpr std::size_t longest_pattern = 1000;

// The text options of one comparison, checked and compiled once before any line is read.
struct TextRules {
  explicit TextRules(const domain::TextCompareOptions& options) : options_(&options) {}

  // The options compiled; the rules live no longer than they do.
  const domain::TextCompareOptions& options() const noexcept { return *options_; }

  // Finite and 0 or more; none when no tolerance was given.
  std::optional<double> tolerance;
  // One per enabled text rule with a pattern, in rule order.
  std::vector<Pattern> text_patterns;
  // The patterns of the enabled lines rules with a pattern; none when there are none.
  std::optional<PatternSet> line_patterns;
  // The columns of the enabled column rules, sorted and merged.
  std::vector<ColumnRange> ignored_columns;
  // The language whose comments are left out, when they are and its comment syntax is known.
  std::optional<std::string> comment_language;
  // Why comments are compared after all, when they were to be left out.
  std::optional<std::string> comment_note;

  // Checks every rule and compiles the options; `language` names the language of the texts when
  // it is known. A refusal is an InvalidIgnoreRule error with the sentence of the first problem.
  static std::expected<TextRules, errors::AppError> compile(const domain::TextCompareOptions& options,
                                                            std::optional<std::string_view> language);

  // Whether the rules take text out of lines: patterns, columns or comments.
  bool removes_text() const noexcept {
    return !text_patterns.empty() || line_patterns.has_value() || !ignored_columns.empty() ||
           comment_language.has_value();
  }

  // Appends the byte ranges of `line` (its text without the line ending) that the text patterns
  // match and the ignored columns cover; they may overlap.
  void push_text_matches(std::string_view line, std::vector<encodings::ByteRange>& out) const;

 private:
  const domain::TextCompareOptions* options_;
};

// The problem of one rule as a finished sentence, or none when the rule is usable (an empty
// pattern always is). It does not look at whether the rule is enabled.
std::optional<std::string> rule_problem(std::string_view pattern, domain::TextIgnoreRuleKind kind);

}  // namespace quorvel::comparison::text_rules
