/*
 * Reads one option at a given position in the list and writes its effect into the caller's
 * options. text_option and data_option match the whole argument against the tables, then hand
 * value options to with_next_argument, which fetches the value and passes it to a reader. Inside,
 * an empty optional means success and a string is the refusal; the entry points turn that into an
 * OptionStep. ignore_rule_checks looks at a whole rule list, since the number of rules is not
 * limited while they are added.
 */
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "face/cli/arguments/internal/compare_groups.hpp"
#include "dispatch/batch/preset_rule.hpp"
#include "engines/spreadsheet/columns/key_columns.hpp"
#include "engines/text/sync_points.hpp"
#include "core/text_numbers/tolerance.hpp"
#include "core/text_rules/columns.hpp"
#include "core/text_rules/patterns.hpp"
#include "core/text_rules/text_rules.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/errors/lossy_text.hpp"

// The text group (whitespace, case and line switches, ignore rules, alignments, sheet keys,
// number tolerance) and the data group (paths of structured documents) of the comparison
// request. Values are checked as they are read, so a bad one is refused before any source is.
namespace quorvel::cli::arguments {

namespace {

using domain::TextCompareOptions;
using domain::TextIgnoreRuleKind;

using comparison::text_rules::longest_pattern;
using comparison::text_rules::most_ignore_rules;

constexpr const char* EMPTY_PATTERN = "{} needs a pattern; an empty one would ignore nothing";
// Filled with the option, the quoted value and the reason, so a reason has to read as the end of a
// sentence, as PATTERN_TOO_LONG does.
constexpr const char* PATTERN_PROBLEM = "{} {} {}";
constexpr const char* PATTERN_TOO_LONG = "is longer than {} characters";
constexpr const char* TOO_MANY_RULES = "A comparison takes at most {} ignore rules; {} were given";
constexpr const char* NOT_A_PAIR =
    "--align {} is not a pair of lines; write the left line and the right line, numbered from 1, as 12:40";
constexpr const char* ALIGNMENT_PROBLEM = "--align: {}";
constexpr const char* NOT_SHEET_KEYS =
    "--sheet-key must be SHEET=COLUMNS, such as Data=id or Data=id,region (received {})";
constexpr std::string_view BLANK_TOLERANCE = "--number-tolerance needs a number of 0 or more, such as 0.01";
constexpr const char* NOT_A_PATH = "{} {} must be a path that starts with $, such as $.items";
constexpr const char* NOT_AN_ARRAY_KEY =
    "--array-key {} must be an array's path and the member that keys its objects, such as $.users=id";

// Several spellings share a field, so a new spelling takes just a row. The size must equal the
// number of rows: with a larger one the spare entries would hold an empty name and a null member
// pointer, and an empty argument would match them.
constexpr std::array<std::pair<std::string_view, bool TextCompareOptions::*>, 13> TEXT_SWITCHES = {{
    {"-b", &TextCompareOptions::ignore_whitespace},
    {"--ignore-whitespace", &TextCompareOptions::ignore_whitespace},
    {"--ignore-space-change", &TextCompareOptions::ignore_whitespace},
    {"-w", &TextCompareOptions::ignore_all_whitespace},
    {"--ignore-all-whitespace", &TextCompareOptions::ignore_all_whitespace},
    {"--ignore-all-space", &TextCompareOptions::ignore_all_whitespace},
    {"--ignore-typography", &TextCompareOptions::ignore_typography},
    {"--ignore-punctuation", &TextCompareOptions::ignore_punctuation},
    {"--trim-whitespace", &TextCompareOptions::trim_whitespace},
    {"--ignore-blank-lines", &TextCompareOptions::ignore_blank_lines},
    {"--ignore-case", &TextCompareOptions::ignore_case},
    {"--ignore-comments", &TextCompareOptions::ignore_comments},
    {"--ignore-line-order", &TextCompareOptions::ignore_line_order},
}};

// is_text_value_option and read_text_value both go through this table, so a new row is recognized
// and read without further changes.
constexpr std::array<std::pair<std::string_view, TextIgnoreRuleKind>, 3> PATTERN_OPTIONS = {{
    {"--ignore-text", TextIgnoreRuleKind::Text},
    {"--ignore-lines", TextIgnoreRuleKind::Lines},
    {"--ignore-columns", TextIgnoreRuleKind::Columns},
}};

// These options differ only in the list that takes the path; data_option and read_data_value both
// use the table.
constexpr std::array<std::pair<std::string_view, std::vector<std::string> DataRules::*>, 3> PATH_OPTIONS = {{
    {"--ignore-path", &DataRules::ignore_paths},
    {"--unordered-array", &DataRules::unordered_arrays},
    {"--ignore-case-path", &DataRules::ignore_case_paths},
}};

// Why a rule's value cannot be used, to follow the option and the quoted value.
std::optional<std::string> pattern_problem(TextIgnoreRuleKind kind, std::string_view value) {
  // Column values are not treated as regular expressions: they have their own parser and leave
  // here before the length limit and the compile check.
  if (kind == TextIgnoreRuleKind::Columns) {
    auto columns = comparison::text_rules::parse_columns(value);
    if (!columns) return std::move(columns.error());
    return std::nullopt;
  }
  // The bound handed over is one above the limit, so a count that stops there still shows that the
  // pattern is too long.
  if (encodings::char_count(value, longest_pattern + 1) > longest_pattern) return fmt::format(PATTERN_TOO_LONG, longest_pattern);
  // Compiled only to be checked: the comparison compiles its rules again.
  auto compiled = comparison::text_rules::build(value);
  if (!compiled) return comparison::text_rules::describe_regex_error(compiled.error());
  return std::nullopt;
}

// The rule is added after the checks pass, so a refused value leaves the list unchanged.
std::optional<std::string> add_pattern_rule(std::string_view option, TextIgnoreRuleKind kind, std::string_view value,
                                            TextCompareOptions& text) {
  if (value.empty()) return fmt::format(EMPTY_PATTERN, option);
  if (auto problem = pattern_problem(kind, value))
    return fmt::format(PATTERN_PROBLEM, option, errors::quoted_form(value), *problem);
  text.ignore_rules.push_back(domain::TextIgnoreRule{std::string(value), kind, true, std::nullopt});
  return std::nullopt;
}

// One side of an alignment: a line number from 1, with one optional "+", white space around.
std::optional<std::uint64_t> aligned_line(std::string_view side) {
  const auto line = encodings::read_whole_number<std::uint64_t>(encodings::trim(side));
  // Lines are numbered from 1, so 0 reads as a number yet names no line.
  if (!line || *line == 0) return std::nullopt;
  return line;
}

// Splits at the first colon: "12:40" gives left 12 and right 40. Without a colon both sides stay
// empty, so one message covers a missing colon and a bad number alike.
std::optional<std::string> add_alignment(std::string_view value, TextCompareOptions& text) {
  const auto colon = value.find(':');
  std::optional<std::uint64_t> left;
  std::optional<std::uint64_t> right;
  if (colon != std::string_view::npos) {
    left = aligned_line(value.substr(0, colon));
    right = aligned_line(value.substr(colon + 1));
  }
  if (!left || !right) return fmt::format(NOT_A_PAIR, errors::quoted_form(value));
  // Added before the check, which needs the new pair in the list. A refused pair therefore stays
  // in `text`, so the options must not be used after a refusal.
  text.sync_points.push_back(domain::SyncPoint{*left, *right});
  // The list so far, so that the alignment that repeats or crosses another is the one refused.
  if (auto problem = comparison::text::check_sync_points(text.sync_points)) return fmt::format(ALIGNMENT_PROBLEM, *problem);
  return std::nullopt;
}

// Splits at the first "=", so a sheet name cannot contain one. "Data=id,region" gives the sheet
// "Data" with the columns id and region.
std::optional<std::string> add_sheet_keys(std::string_view value, TextCompareOptions& text) {
  const auto equals = value.find('=');
  if (equals == std::string_view::npos || equals == 0) return fmt::format(NOT_SHEET_KEYS, errors::quoted_form(value));
  const auto columns = comparison::document::spreadsheet::key_column_list(value.substr(equals + 1));
  if (columns.empty()) return fmt::format(NOT_SHEET_KEYS, errors::quoted_form(value));
  // The entry is created after the column check, so a refused value leaves no sheet without keys.
  // Naming a sheet again extends its keys: "Data=id,region" and then "Data=region,name" give id,
  // region, name.
  auto& keys = text.sheet_keys[std::string(value.substr(0, equals))];
  for (const auto& column : columns) {
    if (std::ranges::find(keys, column) == keys.end()) keys.push_back(column);
  }
  return std::nullopt;
}

std::optional<std::string> set_number_tolerance(std::string_view value, TextCompareOptions& text) {
  // Blank text gets a message with an example, ahead of the number parser's own.
  if (encodings::trim(value).empty()) return std::string(BLANK_TOLERANCE);
  // The parsed number is dropped after the check, and the option keeps the text as written. A
  // repeated option replaces the earlier value.
  if (auto tolerance = comparison::text_numbers::parse_tolerance(value); !tolerance) return std::move(tolerance.error());
  text.number_tolerance = std::string(value);
  return std::nullopt;
}

// Reads a text option's value; a message when it is refused.
std::optional<std::string> read_text_value(std::string_view option, std::string_view value, TextCompareOptions& text) {
  // A preset arrives as a finished rule, so it joins the same list without the checks made here
  // for typed patterns.
  if (option == "--ignore-preset") {
    auto rule = comparison::batch::preset_rule(value);
    if (!rule) return std::move(rule.error());
    text.ignore_rules.push_back(std::move(*rule));
    return std::nullopt;
  }
  for (const auto& [name, kind] : PATTERN_OPTIONS) {
    if (option == name) return add_pattern_rule(option, kind, value, text);
  }
  if (option == "--align") return add_alignment(value, text);
  if (option == "--sheet-key") return add_sheet_keys(value, text);
  // Reached by elimination: is_text_value_option has let the option through and the other names
  // are handled above, so this is --number-tolerance. A new value option needs its own branch
  // before this line, or its value would be read as a tolerance.
  return set_number_tolerance(value, text);
}

// Decides whether the next argument belongs to the option, so its names must match those that
// read_text_value handles.
bool is_text_value_option(std::string_view argument) {
  return argument == "--ignore-preset" || argument == "--align" || argument == "--sheet-key" ||
         argument == "--number-tolerance" ||
         std::ranges::any_of(PATTERN_OPTIONS, [&](const auto& option) { return option.first == argument; });
}

std::optional<std::string> read_data_value(std::string_view option, std::string_view value, DataRules& rules) {
  if (option == "--array-key") {
    // Splits at the last "=", so the path may contain one: "$.a=b=id" gives the path "$.a=b" and
    // the member "id".
    const auto equals = value.rfind('=');
    if (equals == std::string_view::npos || !value.starts_with('$') || equals + 1 == value.size()) {
      return fmt::format(NOT_AN_ARRAY_KEY, errors::quoted_form(value));
    }
    // A later key for the same path replaces the earlier one, unlike sheet keys, which add up.
    rules.array_keys[std::string(value.substr(0, equals))] = std::string(value.substr(equals + 1));
    return std::nullopt;
  }
  // The leading "$" is the one thing checked here; the rest of the path is stored as given.
  if (!value.starts_with('$')) return fmt::format(NOT_A_PATH, option, errors::quoted_form(value));
  for (const auto& [name, list] : PATH_OPTIONS) {
    // The names in the table differ, so at most one row matches; data_option has already made sure
    // that one does.
    if (option == name) (rules.*list).emplace_back(value);
  }
  return std::nullopt;
}

// Offers the argument at `index` to an option that takes the next argument as its value.
template <typename Read>
OptionStep with_next_argument(const Arguments& arguments, std::size_t index, Read read) {
  // What follows is taken as the value even if it looks like an option: in {"--ignore-text", "-w"}
  // the "-w" becomes the pattern and is not read as a switch.
  const auto value = next_argument(arguments, index);
  if (!value) return OptionStep::refused(value.error());
  // `read` returns a message on refusal and nothing on success, so a true condition is the
  // failure.
  if (auto refusal = read(arguments[index], *value)) return OptionStep::refused(std::move(*refusal));
  return OptionStep::took(2);
}

}  // namespace

// `index` must be inside the list. Names are compared whole, so "--align=12:40" is not taken here.
OptionStep text_option(const Arguments& arguments, std::size_t index, TextCompareOptions& text) {
  const std::string_view argument = arguments[index];
  // The one switch that turns a default off; nothing turns it back on.
  if (argument == "--compare-line-endings") {
    text.normalize_line_endings = false;
    return OptionStep::took(1);
  }
  for (const auto& [option, field] : TEXT_SWITCHES) {
    if (argument == option) {
      text.*field = true;
      return OptionStep::took(1);
    }
  }
  // Has to come before the value is fetched; otherwise an unknown last argument would be refused
  // for a missing value instead of being reported as not mine.
  if (!is_text_value_option(argument)) return OptionStep::not_mine();
  return with_next_argument(arguments, index,
                            [&](std::string_view option, std::string_view value) { return read_text_value(option, value, text); });
}

// Works as text_option does but has no plain switches: an option taken here counts as two
// arguments.
OptionStep data_option(const Arguments& arguments, std::size_t index, DataRules& rules) {
  const std::string_view argument = arguments[index];
  const bool is_path_option =
      std::ranges::any_of(PATH_OPTIONS, [&](const auto& option) { return option.first == argument; });
  // --array-key stands apart from the table because it fills a map from path to member rather than
  // a list of paths.
  if (!is_path_option && argument != "--array-key") return OptionStep::not_mine();
  return with_next_argument(arguments, index,
                            [&](std::string_view option, std::string_view value) { return read_data_value(option, value, rules); });
}

// Rules from presets and from typed patterns count together here. The first problem found is
// returned, and an empty list passes.
std::optional<std::string> ignore_rule_checks(const TextCompareOptions& text) {
  // Exactly the limit is allowed. Testing the count first spares an oversized list the check of
  // its single rules.
  if (text.ignore_rules.size() > most_ignore_rules) {
    return fmt::format(TOO_MANY_RULES, most_ignore_rules, text.ignore_rules.size());
  }
  for (const auto& rule : text.ignore_rules) {
    if (auto problem = comparison::text_rules::rule_problem(rule.pattern, rule.kind)) return problem;
  }
  return std::nullopt;
}

}  // namespace quorvel::cli::arguments
