#include "comparison/csv/engine/row_pairs.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "comparison/csv/engine/both_tables.hpp"
#include "comparison/csv/engine/number_slots.hpp"
#include "encodings/text_scan.hpp"
#include "encodings/unicode_properties.hpp"
#include "encodings/white_space.hpp"
#include "file_io/huge_pages.hpp"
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

constexpr std::uint32_t NO_ROW = UINT32_MAX;
// Ends each key value in a key text; no UTF-8 text holds this byte, so equal texts mean equal lists.
constexpr char KEY_VALUE_END = '\xFF';

// How the rows of one table give their keys: the key columns' positions, found once.
class KeyColumns {
 public:
  KeyColumns(const Table& table, const CsvCompareOptions& options) : options_(options) {
    positions_.reserve(options.key_columns.size());
    for (const std::string& key : options.key_columns) positions_.push_back(table.position_of(key));
  }

  bool complete() const {
    return std::all_of(positions_.begin(), positions_.end(), [](const auto& p) { return p.has_value(); });
  }

  // The key values (trimmed, line breaks unified, lowercased as the options say) into `out`.
  void key_text(const Row& row, std::string& out) const {
    out.clear();
    for (std::size_t i = 0; i < positions_.size(); ++i) {
      std::string_view cell = this->cell(row, i);
      if (options_.trim_whitespace) cell = encodings::trim_unicode_white_space(cell);
      if (options_.case_sensitive && cell.find('\r') == std::string_view::npos) {
        out += cell;
      } else {
        std::string value = encodings::with_line_feeds(cell);
        if (!options_.case_sensitive) value = encodings::unicode_lowercase(std::move(value));
        out += value;
      }
      out += KEY_VALUE_END;
    }
  }

  // The raw key values joined with " · ".
  std::string display(const Row& row) const {
    std::string text;
    for (std::size_t i = 0; i < positions_.size(); ++i) {
      if (i != 0) text += KEY_SEPARATOR;
      text += cell(row, i);
    }
    return text;
  }

 private:
  std::string_view cell(const Row& row, std::size_t i) const {
    const auto& position = positions_[i];
    return position && *position < row.width() ? row.at(*position) : std::string_view();
  }

  const CsvCompareOptions& options_;
  std::vector<std::optional<std::size_t>> positions_;
};

// The key texts of both tables, numbered in the order they are first met.
class KeyIndex {
 public:
  explicit KeyIndex(std::size_t expected_keys) : slots_(expected_keys) {
    file_io::reserve_on_huge_pages(ends_, expected_keys);
  }

  std::size_t size() const noexcept { return ends_.size(); }

  void prefetch(std::uint64_t hash) const noexcept { slots_.prefetch(hash); }

  // The number of a key text of the given hash, entered when new.
  std::uint32_t enter(std::string_view text, std::uint64_t hash) {
    const auto next = static_cast<std::uint32_t>(ends_.size());
    const std::uint32_t k = slots_.find_or_file(hash, next, [&](std::uint32_t known) { return key(known) == text; });
    if (k == next) {
      texts_ += text;
      ends_.push_back(texts_.size());
    }
    return k;
  }

 private:
  std::string_view key(std::uint32_t k) const noexcept {
    const std::size_t start = k == 0 ? 0 : ends_[k - 1];
    return std::string_view(texts_).substr(start, ends_[k] - start);
  }

  std::string texts_;
  std::vector<std::size_t> ends_;
  NumberSlots slots_;
};

// One table's rows per key number, each row linked to the row of its key before it.
class KeyedRows {
 public:
  explicit KeyedRows(std::size_t rows) {
    file_io::reserve_on_huge_pages(previous_, rows);
    previous_.assign(rows, NO_ROW);
  }

  bool has(std::uint32_t key) const noexcept { return key < last_.size() && last_[key] != NO_ROW; }

  // Files a row under its key; whether it is the key's second row.
  bool add(std::uint32_t key, std::uint32_t row) {
    if (key >= last_.size()) last_.resize(std::size_t{key} + 1, NO_ROW);
    const std::uint32_t before = last_[key];
    previous_[row] = before;
    last_[key] = row;
    return before != NO_ROW && previous_[before] == NO_ROW;
  }

  // The rows of a key in table order.
  void rows(std::uint32_t key, std::vector<std::uint32_t>& out) const {
    out.clear();
    if (key < last_.size())
      for (std::uint32_t r = last_[key]; r != NO_ROW; r = previous_[r]) out.push_back(r);
    std::reverse(out.begin(), out.end());
  }

 private:
  std::vector<std::uint32_t> last_;
  std::vector<std::uint32_t> previous_;
};

std::vector<std::uint64_t> key_hashes(const Table& table, const KeyColumns& keys) {
  std::vector<std::uint64_t> hashes;
  file_io::reserve_on_huge_pages(hashes, table.row_count());
  hashes.resize(table.row_count());
  std::string text;
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    keys.key_text(table.row(i), text);
    hashes[i] = XXH3_64bits_withSeed(text.data(), text.size(), value::process_seed());
  }
  return hashes;
}

void warn_duplicate(SideWarnings& warnings, Source side, std::string shown) {
  if (shown.empty()) shown = EMPTY_KEY;
  warnings.emplace_back(side, SourceWarning::paired(
                                  fmt::format(fmt::runtime(DUPLICATE_KEY_WARNING), side == Source::Left ? "Left" : "Right", shown),
                                  fmt::format(fmt::runtime(DUPLICATE_KEY_GROUP), shown)));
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

namespace {

// Both tables' rows filed by key: left keys numbered in left order, right-only keys after them.
struct FiledKeys {
  KeyedRows left;
  KeyedRows right;
  std::size_t left_key_count = 0;
  // Right-only keys as (place, key number): attached before the first left key (place 0) or
  // after left key k (place k + 1), in right order within a place.
  std::vector<std::pair<std::size_t, std::uint32_t>> attached;
};

FiledKeys filed_keys(const Table& left, const Table& right, const KeyColumns& left_keys, const KeyColumns& right_keys,
                     const CsvCompareOptions& options, SideWarnings& warnings) {
  // Hashed ahead (each table on its own thread), so that filing can fetch slots in advance.
  const auto [left_hashes, right_hashes] = for_both_tables<std::vector<std::uint64_t>>(
      left, right, [&](const Table& table) { return key_hashes(table, KeyColumns(table, options)); });
  KeyIndex index(std::max(left.row_count(), right.row_count()));
  std::string text;
  // Files each row's key, in table order, and hands filed(row, key number) on.
  auto file = [&](const Table& table, const KeyColumns& keys, std::span<const std::uint64_t> hashes, auto&& filed) {
    for (std::size_t i = 0; i < table.row_count(); ++i) {
      if (i + SLOT_LOOK_AHEAD < hashes.size()) index.prefetch(hashes[i + SLOT_LOOK_AHEAD]);
      keys.key_text(table.row(i), text);
      filed(i, index.enter(text, hashes[i]));
    }
  };
  FiledKeys filed{KeyedRows(left.row_count()), KeyedRows(right.row_count()), 0, {}};
  const bool left_complete = left_keys.complete();
  file(left, left_keys, left_hashes, [&](std::size_t i, std::uint32_t k) {
    if (filed.left.add(k, static_cast<std::uint32_t>(i)) && left_complete)
      warn_duplicate(warnings, Source::Left, left_keys.display(left.row(i)));
  });
  filed.left_key_count = index.size();
  std::size_t mark = 0;
  const bool right_complete = right_keys.complete();
  file(right, right_keys, right_hashes, [&](std::size_t j, std::uint32_t k) {
    if (!filed.right.has(k)) {
      if (k < filed.left_key_count)
        mark = std::size_t{k} + 1;
      else
        filed.attached.emplace_back(mark, k);
    }
    if (filed.right.add(k, static_cast<std::uint32_t>(j)) && right_complete)
      warn_duplicate(warnings, Source::Right, right_keys.display(right.row(j)));
  });
  std::stable_sort(filed.attached.begin(), filed.attached.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return filed;
}

}  // namespace

std::vector<RowPair> keyed_pairs(const Table& left, const Table& right, const CsvCompareOptions& options,
                                 SideWarnings& warnings) {
  const KeyColumns left_keys(left, options);
  const KeyColumns right_keys(right, options);
  // Filed first, so that the key index is gone before the pairs take its room.
  const FiledKeys filed = filed_keys(left, right, left_keys, right_keys, options, warnings);
  const std::vector<std::pair<std::size_t, std::uint32_t>>& attached = filed.attached;

  std::vector<RowPair> pairs;
  file_io::reserve_on_huge_pages(pairs, std::max(left.row_count(), right.row_count()));
  std::vector<std::uint32_t> l;
  std::vector<std::uint32_t> r;
  auto pair_key = [&](std::uint32_t k) {
    filed.left.rows(k, l);
    filed.right.rows(k, r);
    const std::size_t n = std::max(l.size(), r.size());
    std::string shown = l.empty() ? right_keys.display(right.row(r.front())) : left_keys.display(left.row(l.front()));
    for (std::size_t j = 0; j < n; ++j) {
      RowPair& pair = pairs.emplace_back();
      pair.position = pairs.size() - 1;
      pair.key.value = RowKey::Key{n == 1 ? std::move(shown) : fmt::format(fmt::runtime(NUMBERED_KEY), shown, j + 1)};
      if (j < l.size()) pair.left = l[j];
      if (j < r.size()) pair.right = r[j];
    }
  };
  std::size_t next = 0;
  auto attached_at = [&](std::size_t place) {
    for (; next < attached.size() && attached[next].first == place; ++next) pair_key(attached[next].second);
  };
  attached_at(0);
  for (std::size_t k = 0; k < filed.left_key_count; ++k) {
    pair_key(static_cast<std::uint32_t>(k));
    attached_at(k + 1);
  }
  return pairs;
}

}  // namespace quorvel::comparison::csv
