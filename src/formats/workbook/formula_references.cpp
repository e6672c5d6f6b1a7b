/*
 * Finds A1 references in formula text one at a time, for callers that pass the end of the last one
 * back in. next_reference() steps over quoted text and tries reference_at() wherever a reference
 * could begin; that reads the letters and digits and accepts them only if may_start_at() and
 * may_end_at() allow the neighbors. The given rules decide on letter case, leading zeros, digit
 * count and neighbors.
 */
#include "formats/workbook/formula_references.hpp"

#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"

namespace quorvel::comparison::workbook {

namespace {

constexpr std::size_t MOST_COLUMN_LETTERS = 3;

bool is_word_character(char32_t c) { return encodings::is_ascii_alphanumeric(c) || encodings::is_alphanumeric(c); }

bool is_name_byte(char c) {
  return encodings::is_ascii_alphanumeric(static_cast<unsigned char>(c)) || c == '_' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool is_column_letter(char c, const ReferenceRules& rules) {
  return (c >= 'A' && c <= 'Z') || (rules.lower_case_columns && c >= 'a' && c <= 'z');
}

bool may_start_at(std::string_view formula, std::size_t at, ReferenceEdges edges) {
  if (at == 0) return true;
  if (edges == ReferenceEdges::Names) return !is_name_byte(formula[at - 1]);
  const auto before = encodings::character_before(formula, at);
  const char32_t c = before.code_point;
  if (c == '.') {
    const std::size_t dot = at - before.length;
    if (dot == 0) return false;
    const char32_t b = encodings::character_before(formula, dot).code_point;
    return b == ':' || b == '[';
  }
  // Refusing "$" stops a partial match: in Sheet1!$A1 the walk fails at "$" because of the "!",
  // then tries again at "A".
  return !is_word_character(c) && c != '!' && c != '$' && c != '_';
}

bool may_end_at(std::string_view formula, std::size_t at, ReferenceEdges edges) {
  if (at == formula.size()) return true;
  // LOG10( would pass without the "(" test, since LOG is a column inside the largest sheet.
  if (edges == ReferenceEdges::Names) return !is_name_byte(formula[at]) && formula[at] != '(';
  const char32_t c = encodings::character_at(formula, at).code_point;
  return !is_word_character(c) && c != '!' && c != '(' && c != '.' && c != '_';
}

std::optional<FormulaReference> reference_at(std::string_view formula, std::size_t at, const ReferenceRules& rules) {
  if (!may_start_at(formula, at, rules.edges)) return std::nullopt;
  FormulaReference ref{.begin = at};
  std::size_t i = at;
  if (i < formula.size() && formula[i] == '$') {
    ref.column_fixed = true;
    ++i;
  }
  // One letter or digit past the most is read, so that a longer run is refused.
  const std::size_t letters = i;
  while (i < formula.size() && i - letters <= MOST_COLUMN_LETTERS && is_column_letter(formula[i], rules)) {
    // Letters count as digits from 1 to 26: AB is 1 * 26 + 2 = 28, and XFD is 16384.
    ref.column = ref.column * 26 + static_cast<std::uint32_t>(encodings::ascii_lower(formula[i]) - 'a' + 1);
    ++i;
  }
  if (i == letters || i - letters > MOST_COLUMN_LETTERS) return std::nullopt;
  if (i < formula.size() && formula[i] == '$') {
    ref.row_fixed = true;
    ++i;
  }
  const std::size_t digits = i;
  while (i < formula.size() && i - digits <= rules.most_row_digits && encodings::is_ascii_digit(formula[i])) {
    ref.row = ref.row * 10 + static_cast<std::uint32_t>(formula[i] - '0');
    ++i;
  }
  if (i == digits || i - digits > rules.most_row_digits) return std::nullopt;
  if (!rules.leading_zeros && formula[digits] == '0') return std::nullopt;
  // With most_row_digits at 7 or 8 the loop above reads at most nine digits, so the row fits 32
  // bits before this check. "A00" gives row 0 and is refused here.
  if (ref.row == 0 || ref.row > MOST_SHEET_ROWS || ref.column > MOST_SHEET_COLUMNS) return std::nullopt;
  if (!may_end_at(formula, i, rules.edges)) return std::nullopt;
  ref.end = i;
  return ref;
}

// Just after the quote that closes the one at `open`; the end of the formula when none does.
std::size_t quoted_end(std::string_view formula, std::size_t open) {
  const char quote = formula[open];
  std::size_t i = open + 1;
  while (i < formula.size()) {
    if (formula[i] != quote) {
      ++i;
    } else if (i + 1 < formula.size() && formula[i + 1] == quote) {
      i += 2;
    } else {
      return i + 1;
    }
  }
  return formula.size();
}

}  // namespace

std::optional<FormulaReference> next_reference(std::string_view formula, std::size_t from,
                                               const ReferenceRules& rules) {
  std::size_t i = from;
  // `from` must not lie inside quoted text, or the closing quote would be taken for an opening
  // one.
  while (i < formula.size()) {
    const char c = formula[i];
    if (c == '"' || c == '\'') {
      i = quoted_end(formula, i);
      continue;
    }
    if (c == '$' || is_column_letter(c, rules)) {
      if (auto ref = reference_at(formula, i, rules)) return ref;
    }
    // A failed try moves on by one byte. The rest of the word is then refused for what stands
    // before it: AAAA1 fails for its four letters, and the AAA1 inside it for the A in front.
    ++i;
  }
  return std::nullopt;
}

}  // namespace quorvel::comparison::workbook
