#include "comparison/csv/engine/row_pairs.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "comparison/csv/delimiter.hpp"
#include "encodings/unicode_properties.hpp"
#include "encodings/white_space.hpp"
#include "value/json_writer.hpp"

namespace quorvel::comparison::csv {

namespace {

using warnings::Source;
using warnings::SourceWarning;

constexpr std::string_view MISSING_KEY_WARNING = "Key column {} is missing on the {}; its rows cannot be matched by key";
constexpr std::string_view MISSING_KEY_GROUP = "missing key column {}";
constexpr std::string_view DUPLICATE_KEY_WARNING = "{} CSV contains duplicate key {}";
constexpr std::string_view DUPLICATE_KEY_GROUP = "duplicate key {}";
constexpr std::string_view EMPTY_KEY = "(empty)";
constexpr std::string_view KEY_SEPARATOR = " \u00B7 ";
constexpr std::string_view NUMBERED_KEY = "{} #{}";

std::string key_value(std::string_view cell, const CsvCompareOptions& options) {
  if (options.trim_whitespace) cell = encodings::trim_unicode_white_space(cell);
  std::string value = unify_line_breaks(cell);
  if (!options.case_sensitive) value = encodings::unicode_lowercase(std::move(value));
  return value;
}

// The key values as a compact JSON array of strings.
std::string key_text(const Row& row, const CsvCompareOptions& options) {
  std::string text = "[";
  for (std::size_t i = 0; i < options.key_columns.size(); ++i) {
    if (i != 0) text += ',';
    value::append_json_string(text, key_value(row.get(options.key_columns[i]).value_or(""), options));
  }
  text += ']';
  return text;
}

}  // namespace

std::string RowKey::text() const {
  struct Text {
    std::string operator()(const Line& line) const { return std::to_string(line.number); }
    std::string operator()(const Lines& lines) const { return fmt::format("{} \u2192 {}", lines.left, lines.right); }
    std::string operator()(const Key& key) const { return key.text; }
    std::string operator()(const Empty&) const { return {}; }
  };
  return std::visit(Text{}, value);
}

bool has_key_columns(std::span<const std::string> columns, Source side, std::span<const std::string> key_columns,
                     SideWarnings& warnings) {
  bool all = true;
  for (const std::string& key : key_columns) {
    if (std::find(columns.begin(), columns.end(), key) != columns.end()) continue;
    all = false;
    warnings.emplace_back(side, SourceWarning::paired(fmt::format(fmt::runtime(MISSING_KEY_WARNING), key,
                                                                  side == Source::Left ? "left" : "right"),
                                                      fmt::format(fmt::runtime(MISSING_KEY_GROUP), key)));
  }
  return all;
}

std::string row_display_key(const Row& row, std::span<const std::string> key_columns) {
  std::string text;
  for (std::size_t i = 0; i < key_columns.size(); ++i) {
    if (i != 0) text += KEY_SEPARATOR;
    text += row.get(key_columns[i]).value_or("");
  }
  return text;
}

value::Value row_value(const Row& row) {
  std::vector<value::Member> members;
  members.reserve(row.width());
  row.for_each_cell([&](std::string_view column, std::string_view text) {
    members.emplace_back(std::string(column), value::Value(text));
  });
  return value::Value(value::Object::from_distinct(std::move(members)));
}

KeyGroups group_by_key(const Table& table, Source side, const CsvCompareOptions& options, SideWarnings& warnings) {
  bool missing = false;
  for (const std::string& key : options.key_columns)
    if (!table.position_of(key)) missing = true;
  KeyGroups groups;
  groups.rows_by_key.reserve(table.row_count());
  for (std::size_t i = 0; i < table.row_count(); ++i) {
    std::string text = key_text(table.row(i), options);
    auto [it, inserted] = groups.rows_by_key.try_emplace(text);
    if (inserted) groups.keys.push_back(std::move(text));
    it->second.push_back(i);
    if (it->second.size() == 2 && !missing) {
      std::string shown = row_display_key(table.row(i), options.key_columns);
      if (shown.empty()) shown = EMPTY_KEY;
      warnings.emplace_back(side, SourceWarning::paired(
                                      fmt::format(fmt::runtime(DUPLICATE_KEY_WARNING), side == Source::Left ? "Left" : "Right", shown),
                                      fmt::format(fmt::runtime(DUPLICATE_KEY_GROUP), shown)));
    }
  }
  return groups;
}

std::vector<RowPair> keyed_pairs(const Table& left, const Table& right, const CsvCompareOptions& options,
                                 SideWarnings& warnings) {
  const KeyGroups left_groups = group_by_key(left, Source::Left, options, warnings);
  const KeyGroups right_groups = group_by_key(right, Source::Right, options, warnings);
  std::unordered_map<std::string_view, std::size_t> left_numbers;
  left_numbers.reserve(left_groups.keys.size());
  for (std::size_t i = 0; i < left_groups.keys.size(); ++i) left_numbers.emplace(left_groups.keys[i], i);
  // Right-only keys attached before the first left key (bucket 0) or after left key k (bucket k + 1).
  std::vector<std::vector<std::string_view>> attached(left_groups.keys.size() + 1);
  std::size_t mark = 0;
  for (const std::string& key : right_groups.keys) {
    if (const auto found = left_numbers.find(key); found != left_numbers.end())
      mark = found->second + 1;
    else
      attached[mark].push_back(key);
  }
  std::vector<std::string_view> order;
  order.reserve(left_groups.keys.size() + right_groups.keys.size());
  for (std::string_view key : attached[0]) order.push_back(key);
  for (std::size_t i = 0; i < left_groups.keys.size(); ++i) {
    order.push_back(left_groups.keys[i]);
    for (std::string_view key : attached[i + 1]) order.push_back(key);
  }

  static const std::vector<std::size_t> none;
  auto rows_of = [](const KeyGroups& groups, std::string_view key) -> const std::vector<std::size_t>& {
    const auto it = groups.rows_by_key.find(std::string(key));
    return it == groups.rows_by_key.end() ? none : it->second;
  };
  std::vector<RowPair> pairs;
  pairs.reserve(std::max(left.row_count(), right.row_count()));
  for (std::string_view key : order) {
    const auto& l = rows_of(left_groups, key);
    const auto& r = rows_of(right_groups, key);
    const std::size_t n = std::max(l.size(), r.size());
    const std::string shown = row_display_key(l.empty() ? right.row(r.front()) : left.row(l.front()), options.key_columns);
    for (std::size_t j = 0; j < n; ++j) {
      RowPair pair;
      pair.position = pairs.size();
      pair.key.value = RowKey::Key{n == 1 ? shown : fmt::format(fmt::runtime(NUMBERED_KEY), shown, j + 1)};
      if (j < l.size()) pair.left = l[j];
      if (j < r.size()) pair.right = r[j];
      pairs.push_back(std::move(pair));
    }
  }
  return pairs;
}

}  // namespace quorvel::comparison::csv
