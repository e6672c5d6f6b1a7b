#include "comparison/csv/engine/row_pairs.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "comparison/csv/delimiter.hpp"
#include "encodings/unicode_properties.hpp"
#include "encodings/white_space.hpp"
#include "value/json_writer.hpp"
#include "value/process_seed.hpp"

#include <xxhash.h>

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

constexpr std::uint32_t NO_ROW = UINT32_MAX;

}  // namespace

void KeyGroups::reserve(std::size_t rows) { next_.reserve(rows); }

std::size_t KeyGroups::slot_of(std::string_view text, std::uint64_t hash) const noexcept {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t entry = slots_[slot];
    if (entry == 0 || (hashes_[entry - 1] == hash && key(entry - 1) == text)) return slot;
  }
}

void KeyGroups::grow() {
  std::vector<std::uint32_t> old = std::move(slots_);
  slots_.assign(std::max<std::size_t>(16, old.size() * 2), 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint32_t entry : old) {
    if (entry == 0) continue;
    std::size_t slot = static_cast<std::size_t>(hashes_[entry - 1]) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = entry;
  }
}

std::optional<std::size_t> KeyGroups::find(std::string_view text) const noexcept {
  if (slots_.empty()) return std::nullopt;
  const std::uint32_t entry = slots_[slot_of(text, XXH3_64bits_withSeed(text.data(), text.size(), value::process_seed()))];
  if (entry == 0) return std::nullopt;
  return entry - 1;
}

std::size_t KeyGroups::add(std::string_view text, std::size_t row) {
  if (2 * (spans_.size() + 1) > slots_.size()) grow();
  const std::uint64_t hash = XXH3_64bits_withSeed(text.data(), text.size(), value::process_seed());
  const std::size_t slot = slot_of(text, hash);
  const auto r = static_cast<std::uint32_t>(row);
  if (next_.size() <= row) next_.resize(row + 1, NO_ROW);
  if (slots_[slot] == 0) {
    spans_.emplace_back(static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(text.size()));
    texts_ += text;
    hashes_.push_back(hash);
    first_.push_back(r);
    last_.push_back(r);
    counts_.push_back(1);
    slots_[slot] = static_cast<std::uint32_t>(spans_.size());
    return 1;
  }
  const std::size_t k = slots_[slot] - 1;
  next_[last_[k]] = r;
  last_[k] = r;
  return ++counts_[k];
}

std::vector<std::size_t> KeyGroups::rows(std::size_t k) const {
  std::vector<std::size_t> out;
  out.reserve(counts_[k]);
  for (std::uint32_t r = first_[k]; r != NO_ROW; r = next_[r]) out.push_back(r);
  return out;
}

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
  groups.reserve(table.row_count());
  for (std::size_t i = 0; i < table.row_count(); ++i) {
    const std::size_t count = groups.add(key_text(table.row(i), options), i);
    if (count == 2 && !missing) {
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
  // Right-only keys as (place, right key number): attached before the first left key (place 0)
  // or after left key k (place k + 1), in right order within a place.
  std::vector<std::pair<std::size_t, std::size_t>> attached;
  std::vector<std::optional<std::size_t>> right_partner(right_groups.size());
  std::size_t mark = 0;
  for (std::size_t r = 0; r < right_groups.size(); ++r) {
    right_partner[r] = left_groups.find(right_groups.key(r));
    if (right_partner[r])
      mark = *right_partner[r] + 1;
    else
      attached.emplace_back(mark, r);
  }
  std::stable_sort(attached.begin(), attached.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::optional<std::size_t>> left_partner(left_groups.size());
  for (std::size_t r = 0; r < right_groups.size(); ++r)
    if (right_partner[r]) left_partner[*right_partner[r]] = r;

  std::vector<RowPair> pairs;
  pairs.reserve(std::max(left.row_count(), right.row_count()));
  auto pair_key = [&](std::optional<std::size_t> l_key, std::optional<std::size_t> r_key) {
    const std::vector<std::size_t> l = l_key ? left_groups.rows(*l_key) : std::vector<std::size_t>{};
    const std::vector<std::size_t> r = r_key ? right_groups.rows(*r_key) : std::vector<std::size_t>{};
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
  };
  std::size_t next = 0;
  auto attached_at = [&](std::size_t place) {
    for (; next < attached.size() && attached[next].first == place; ++next) pair_key(std::nullopt, attached[next].second);
  };
  attached_at(0);
  for (std::size_t k = 0; k < left_groups.size(); ++k) {
    pair_key(k, left_partner[k]);
    attached_at(k + 1);
  }
  return pairs;
}

}  // namespace quorvel::comparison::csv
