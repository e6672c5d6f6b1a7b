/*
 * Converts text comparison options, with their ignore rules and sync points, to JSON values and
 * back, and gives rule lists a text form for use in keys. Writing and reading are meant to be
 * inverse: what to_value leaves out is exactly what the readers fill in for an absent key, so a
 * change on one side needs its match on the other. The readers return either a complete record or
 * an error, and the reader of the options hands the rule and point readers to its list reads.
 * Unknown keys are ignored.
 */
#include "formats/domain/text_options.hpp"

#include <array>

#include "base/errors/lossy_text.hpp"

namespace quorvel::domain {

using value::Value;

namespace {

// Both spelling and the rule reader use this table, so a kind is read under the same name it is
// written with. A new kind needs an entry here and a case in rules_text.
constexpr std::array<std::pair<std::string_view, TextIgnoreRuleKind>, 3> rule_kinds{{
    {"text", TextIgnoreRuleKind::Text},
    {"lines", TextIgnoreRuleKind::Lines},
    {"columns", TextIgnoreRuleKind::Columns},
}};

// Switches written only when they are on.
void put_when_on(RecordWriter& w, std::string_view key, bool on) {
  // The reader takes an absent switch as false, so leaving out one that is off loses nothing.
  if (on) w.put(key, true);
}

Value sheet_keys_value(const std::map<std::string, std::vector<std::string>>& sheet_keys) {
  RecordWriter w;
  for (const auto& [sheet, columns] : sheet_keys) w.put(sheet, strings_value(columns));
  return w.done();
}

Read<std::map<std::string, std::vector<std::string>>> read_sheet_keys(const RecordReader& r) {
  std::map<std::string, std::vector<std::string>> out;
  const Value* v = r.find("sheetKeys");
  if (v == nullptr) return out;
  const value::Object* sheets = v->if_object();
  // Only an absent key means no sheet keys; null or any other value that is not an object is
  // refused.
  if (sheets == nullptr) return std::unexpected(r.member_error("sheetKeys", "must be an object"));
  for (const auto& [sheet, columns] : *sheets) {
    // The sheet name is part of the path, so an error for sheet S speaks of
    // TextCompareOptions.sheetKeys.S.
    auto read = read_strings(columns, "TextCompareOptions.sheetKeys." + sheet);
    if (!read) return std::unexpected(std::move(read.error()));
    out.emplace(sheet, std::move(*read));
  }
  return out;
}

// Absent reads as the empty text; a present value, null included, must be a string.
Read<std::string> string_or_empty(const RecordReader& r, std::string_view key) {
  const Value* v = r.find(key);
  if (v == nullptr) return std::string();
  return read_string(*v, "TextIgnoreRule." + std::string(key));
}

}  // namespace

std::string_view spelling(TextIgnoreRuleKind kind) noexcept { return enum_spelling<TextIgnoreRuleKind>(kind, rule_kinds); }

Value to_value(const TextIgnoreRule& rule) {
  return RecordWriter()
      .put("pattern", rule.pattern)
      .put("kind", spelling(rule.kind))
      .put("enabled", rule.enabled)
      .put_if_set("preset", rule.preset)
      .done();
}

Value to_value(const SyncPoint& point) {
  return RecordWriter().put("leftLine", point.left_line).put("rightLine", point.right_line).done();
}

Value to_value(const TextCompareOptions& o) {
  RecordWriter w;
  w.put("ignoreWhitespace", o.ignore_whitespace);
  put_when_on(w, "ignoreAllWhitespace", o.ignore_all_whitespace);
  put_when_on(w, "ignoreTypography", o.ignore_typography);
  put_when_on(w, "ignorePunctuation", o.ignore_punctuation);
  // These are written even when false. For normalizeLineEndings that matters: its default is true
  // but an absent key reads as false, so leaving it out at its default would change the options on
  // the way back.
  w.put("trimWhitespace", o.trim_whitespace)
      .put("ignoreBlankLines", o.ignore_blank_lines)
      .put("ignoreCase", o.ignore_case)
      .put("normalizeLineEndings", o.normalize_line_endings);
  // The rule list is written even when empty, as [], unlike the sync points and sheet keys below.
  value::Array rules;
  for (const TextIgnoreRule& rule : o.ignore_rules) rules.push_back(to_value(rule));
  w.put("ignoreRules", Value(std::move(rules))).put("ignoreComments", o.ignore_comments).put_if_set("language", o.language);
  if (!o.sync_points.empty()) {
    value::Array points;
    for (const SyncPoint& point : o.sync_points) points.push_back(to_value(point));
    w.put("syncPoints", Value(std::move(points)));
  }
  if (!o.sheet_keys.empty()) w.put("sheetKeys", sheet_keys_value(o.sheet_keys));
  w.put_if_set("numberTolerance", o.number_tolerance);
  put_when_on(w, "ignoreLineOrder", o.ignore_line_order);
  return w.done();
}

Read<TextIgnoreRule> read_text_ignore_rule(const Value& v) {
  auto r = RecordReader::of(v, "TextIgnoreRule");
  if (!r) return std::unexpected(std::move(r.error()));
  // The takes gather any refusal in this one object, so the single check before the return covers
  // all the fields. A field added after that check would have its error lost.
  FirstError in;
  TextIgnoreRule rule;
  rule.pattern = in.take(string_or_empty(*r, "pattern"));
  // The kind is looked up only when the key is there, because required_enum would refuse an absent
  // one. Without the key the rule keeps its default, Text.
  if (r->find("kind") != nullptr) rule.kind = in.take(r->required_enum<TextIgnoreRuleKind>("kind", rule_kinds));
  rule.enabled = in.take(r->bool_or("enabled", true));
  rule.preset = in.take(r->optional_string("preset"));
  if (in.error) return std::unexpected(std::move(*in.error));
  return rule;
}

Read<std::vector<TextIgnoreRule>> read_text_ignore_rules(const Value& v) {
  const value::Array* items = v.if_array();
  if (items == nullptr) return std::unexpected(read_error("ignore rules must be an array"));
  std::vector<TextIgnoreRule> out;
  for (const Value& item : *items) {
    auto rule = read_text_ignore_rule(item);
    // One bad rule refuses the whole list; the rules read before it are not returned.
    if (!rule) return std::unexpected(std::move(rule.error()));
    out.push_back(std::move(*rule));
  }
  return out;
}

Read<SyncPoint> read_sync_point(const Value& v) {
  auto r = RecordReader::of(v, "SyncPoint");
  if (!r) return std::unexpected(std::move(r.error()));
  FirstError in;
  SyncPoint point;
  point.left_line = in.take(r->required_u64("leftLine"));
  point.right_line = in.take(r->required_u64("rightLine"));
  if (in.error) return std::unexpected(std::move(*in.error));
  return point;
}

Read<TextCompareOptions> read_text_compare_options(const Value& v) {
  auto r = RecordReader::of(v, "TextCompareOptions");
  if (!r) return std::unexpected(std::move(r.error()));
  FirstError in;
  TextCompareOptions o;
  o.ignore_whitespace = in.take(r->bool_or("ignoreWhitespace", false));
  o.ignore_all_whitespace = in.take(r->bool_or("ignoreAllWhitespace", false));
  o.ignore_typography = in.take(r->bool_or("ignoreTypography", false));
  o.ignore_punctuation = in.take(r->bool_or("ignorePunctuation", false));
  o.trim_whitespace = in.take(r->bool_or("trimWhitespace", false));
  o.ignore_blank_lines = in.take(r->bool_or("ignoreBlankLines", false));
  o.ignore_case = in.take(r->bool_or("ignoreCase", false));
  // Absent means false here, unlike the default value: a stored record says what it held.
  o.normalize_line_endings = in.take(r->bool_or("normalizeLineEndings", false));
  // The function named here reads each item, so an error in one rule or point refuses the options
  // as a whole.
  o.ignore_rules = in.take(r->list_or_empty("ignoreRules", read_text_ignore_rule));
  o.ignore_comments = in.take(r->bool_or("ignoreComments", false));
  o.language = in.take(r->optional_string("language"));
  o.sync_points = in.take(r->list_or_empty("syncPoints", read_sync_point));
  o.sheet_keys = in.take(read_sheet_keys(*r));
  o.number_tolerance = in.take(r->optional_string("numberTolerance"));
  o.ignore_line_order = in.take(r->bool_or("ignoreLineOrder", false));
  if (in.error) return std::unexpected(std::move(*in.error));
  return o;
}

std::string rules_text(const std::vector<TextIgnoreRule>& rules) {
  std::string out = "[";
  for (const TextIgnoreRule& rule : rules) {
    // The opening bracket alone has size 1, so the separator is added from the second rule on.
    if (out.size() > 1) out += ", ";
    out += "TextIgnoreRule { pattern: " + errors::quoted_literal(rule.pattern) + ", kind: ";
    // There is no default case: a kind without its own case would add no text, and lists differing
    // in that kind might then look alike.
    switch (rule.kind) {
      case TextIgnoreRuleKind::Text: out += "Text"; break;
      case TextIgnoreRuleKind::Lines: out += "Lines"; break;
      case TextIgnoreRuleKind::Columns: out += "Columns"; break;
    }
    out += std::string(", enabled: ") + (rule.enabled ? "true" : "false") + ", preset: ";
    // An unset preset gives the bare word none, while a preset named "none" is written in quotes,
    // so the two stay distinct.
    out += rule.preset ? errors::quoted_literal(*rule.preset) : std::string("none");
    out += " }";
  }
  return out + "]";
}

}  // namespace quorvel::domain
