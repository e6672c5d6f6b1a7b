#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engines/spreadsheet/model.hpp"

#include <ostream>

namespace quorvel::comparison::document::spreadsheet {

inline void PrintTo(const RowEvent& e, std::ostream* out) {
  static constexpr const char* kinds[] = {"Changed", "Moved", "Removed", "Added"};
  *out << kinds[static_cast<int>(e.kind)] << "(" << e.first << ", " << e.second << ")";
}

}  // namespace quorvel::comparison::document::spreadsheet

namespace quorvel::comparison::document::spreadsheet::test {

// Keeps the texts of the cells that tests make.
inline TextStore& test_store() {
  static TextStore store;
  return store;
}

// A cell whose value is also its compared form.
inline Cell cell(std::size_t column, std::string_view value) {
  Cell c;
  c.set_column(column);
  c.value = test_store().keep(value);
  c.compared = c.value;
  return c;
}

// A row of cells in columns A, B, … holding the texts (an empty text: no cell), with a row text
// made of the cells' values joined by tabs.
inline Row row(std::size_t number, std::initializer_list<const char*> texts) {
  Row r;
  r.number = number;
  std::size_t column = 0;
  std::string joined;
  for (const char* text : texts) {
    if (*text) {
      r.cells.push_back(cell(column, text));
      if (!joined.empty()) joined += '\t';
      joined += std::to_string(column) + "=" + text;
    }
    ++column;
  }
  if (!joined.empty()) r.compared = test_store().keep(joined);
  return r;
}

inline Sheet sheet(std::string name, std::vector<Row> rows) {
  Sheet s;
  s.name = std::move(name);
  s.rows = std::move(rows);
  return s;
}

inline std::vector<std::size_t> all_rows(const Sheet& s) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.rows.size(); ++i)
    if (s.rows[i].compared) out.push_back(i);
  return out;
}

}  // namespace quorvel::comparison::document::spreadsheet::test
