#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engines/csv/row_pairs.hpp"
#include "formats/csv/table.hpp"

namespace quorvel::comparison::csv::test {

inline Table table_of(std::string_view text) {
  auto table = parse(text, {}, ',', "Left");
  EXPECT_TRUE(table);
  return table ? std::move(*table) : Table{};
}

// A row pair as tests compare it: its key text and its rows.
struct Listed {
  std::string key;
  std::optional<std::size_t> left, right;
  friend bool operator==(const Listed&, const Listed&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Listed& l) {
    return out << l.key << " " << (l.left ? std::to_string(*l.left) : "-") << " "
               << (l.right ? std::to_string(*l.right) : "-");
  }
};

// The pairs listed; keyed pairs show their keys from the tables of `shown`.
inline std::vector<Listed> listed(const std::vector<RowPair>& pairs, const KeyShown& shown = {}) {
  std::vector<Listed> out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    out.push_back({key_text(pairs, i, shown), pairs[i].left, pairs[i].right});
  }
  return out;
}

}  // namespace quorvel::comparison::csv::test
