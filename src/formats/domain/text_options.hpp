#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/domain/record_reading.hpp"
#include "base/value/value.hpp"

namespace quorvel::domain {

enum class TextIgnoreRuleKind : std::uint8_t {
  // The parts of lines the pattern matches are not compared.
  Text,
  // Lines the pattern matches are left out of the comparison.
  Lines,
  // The listed character columns of each line are not compared.
  Columns,
};

std::string_view spelling(TextIgnoreRuleKind kind) noexcept;

struct TextIgnoreRule {
  // A regular expression, or for columns a list of columns and ranges.
  std::string pattern;
  TextIgnoreRuleKind kind = TextIgnoreRuleKind::Text;
  // A disabled rule is kept and checked but not applied.
  bool enabled = true;
  // The built-in preset the rule was made from, such as "uuid".
  std::optional<std::string> preset;

  friend bool operator==(const TextIgnoreRule&, const TextIgnoreRule&) = default;
};

// A user alignment of a left line with a right line, both numbered from 1.
struct SyncPoint {
  std::uint64_t left_line = 0;
  std::uint64_t right_line = 0;

  friend bool operator==(const SyncPoint&, const SyncPoint&) = default;
};

// Every setting of a line-by-line text comparison. The default value compares line endings
// loosely and everything else strictly.
struct TextCompareOptions {
  bool ignore_whitespace = false;
  bool ignore_all_whitespace = false;
  bool ignore_typography = false;
  bool ignore_punctuation = false;
  bool trim_whitespace = false;
  bool ignore_blank_lines = false;
  bool ignore_case = false;
  bool normalize_line_endings = true;
  std::vector<TextIgnoreRule> ignore_rules;
  bool ignore_comments = false;
  std::optional<std::string> language;
  std::vector<SyncPoint> sync_points;
  // Key columns of workbook sheets by sheet name, in byte order of the names.
  std::map<std::string, std::vector<std::string>> sheet_keys;
  // As the user wrote it; parsed when the options are compiled.
  std::optional<std::string> number_tolerance;
  bool ignore_line_order = false;

  friend bool operator==(const TextCompareOptions&, const TextCompareOptions&) = default;
};

value::Value to_value(const TextIgnoreRule& rule);
value::Value to_value(const SyncPoint& point);
value::Value to_value(const TextCompareOptions& options);

// Absent keys read as false switches (line endings too), empty lists and unset texts.
Read<TextCompareOptions> read_text_compare_options(const value::Value& v);
Read<TextIgnoreRule> read_text_ignore_rule(const value::Value& v);
Read<std::vector<TextIgnoreRule>> read_text_ignore_rules(const value::Value& v);
Read<SyncPoint> read_sync_point(const value::Value& v);

// A text that tells different rule lists apart, for keys of recent folder comparisons.
std::string rules_text(const std::vector<TextIgnoreRule>& rules);

}  // namespace quorvel::domain
