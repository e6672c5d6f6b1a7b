#include "engines/spreadsheet/relative_formula.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"

namespace quorvel::comparison::document::spreadsheet {

namespace {

constexpr std::size_t MOST_COLUMNS = 16'384;
constexpr std::size_t MOST_ROWS = 1'048'576;

bool is_ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool word_character(char32_t c) { return is_ascii_alnum(c) || encodings::is_alphanumeric(c); }

struct Reference {
  std::size_t end = 0;
  bool absolute_column = false;
  bool absolute_row = false;
  std::size_t column = 0;  // 1-based
  std::size_t row = 0;
};

bool may_start_after(std::string_view formula, std::size_t at) {
  if (at == 0) return true;
  const auto before = encodings::character_before(formula, at);
  const char32_t c = before.code_point;
  if (c == '.') {
    const std::size_t dot = at - before.length;
    if (dot == 0) return false;
    const char32_t b = encodings::character_before(formula, dot).code_point;
    return b == ':' || b == '[';
  }
  return !word_character(c) && c != '!' && c != '$' && c != '_';
}

std::optional<Reference> reference_at(std::string_view formula, std::size_t at) {
  if (!may_start_after(formula, at)) return std::nullopt;
  Reference ref;
  std::size_t i = at;
  if (i < formula.size() && formula[i] == '$') {
    ref.absolute_column = true;
    ++i;
  }
  const std::size_t letters = i;
  while (i < formula.size() && i - letters < 4 && formula[i] >= 'A' && formula[i] <= 'Z') {
    ref.column = ref.column * 26 + static_cast<std::size_t>(formula[i] - 'A' + 1);
    ++i;
  }
  if (i == letters || i - letters > 3) return std::nullopt;
  if (i < formula.size() && formula[i] == '$') {
    ref.absolute_row = true;
    ++i;
  }
  const std::size_t digits = i;
  while (i < formula.size() && i - digits < 8 && formula[i] >= '0' && formula[i] <= '9') {
    ref.row = ref.row * 10 + static_cast<std::size_t>(formula[i] - '0');
    ++i;
  }
  if (i == digits || i - digits > 7 || formula[digits] == '0') return std::nullopt;
  if (i < formula.size()) {
    const char32_t c = encodings::character_at(formula, i).code_point;
    if (word_character(c) || c == '!' || c == '(' || c == '.' || c == '_') return std::nullopt;
  }
  if (ref.column > MOST_COLUMNS || ref.row > MOST_ROWS) return std::nullopt;
  ref.end = i;
  return ref;
}

void write_offset(std::string& out, char axis, std::int64_t offset) { fmt::format_to(std::back_inserter(out), "{}[{}]", axis, offset); }

}  // namespace

std::string relative_formula_in(std::string_view formula, std::size_t row, std::size_t column,
                                const FormulaColumnMap* column_map) {
  std::string out;
  out.reserve(formula.size() + 8);
  std::size_t i = 0;
  while (i < formula.size()) {
    const char c = formula[i];
    if (c == '"' || c == '\'') {
      // Quoted text runs to the closing quote; a doubled quote inside does not close it.
      std::size_t j = i + 1;
      while (j < formula.size()) {
        if (formula[j] == c) {
          if (j + 1 < formula.size() && formula[j + 1] == c) {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      if (j > formula.size()) j = formula.size();
      out += formula.substr(i, j - i);
      i = j;
      continue;
    }
    if (c == '$' || (c >= 'A' && c <= 'Z')) {
      if (const auto ref = reference_at(formula, i)) {
        if (ref->absolute_row)
          fmt::format_to(std::back_inserter(out), "R{}", ref->row);
        else
          write_offset(out, 'R', static_cast<std::int64_t>(ref->row) - static_cast<std::int64_t>(row));
        const std::size_t k = ref->column - 1;
        std::optional<std::size_t> mapped = k;
        if (column_map) mapped = (*column_map)(k);
        if (!mapped)
          fmt::format_to(std::back_inserter(out), "C!{}", ref->column);
        else if (ref->absolute_column)
          fmt::format_to(std::back_inserter(out), "C{}", *mapped + 1);
        else
          write_offset(out, 'C', static_cast<std::int64_t>(*mapped) - static_cast<std::int64_t>(column));
        i = ref->end;
        continue;
      }
    }
    const std::size_t length = encodings::character_at(formula, i).length;
    out += formula.substr(i, length);
    i += length;
  }
  return out;
}

}  // namespace quorvel::comparison::document::spreadsheet
