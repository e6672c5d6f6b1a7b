/*
 * Turns a stored formula into one form that starts with "=". The "of:" prefix decides the path:
 * without it the expression is copied, with it the text is cut at double quotes and the pieces
 * outside string literals have their bracketed references and separators rewritten. The helpers
 * append to one shared output string, so each must leave what is already there alone.
 */
#include "formats/workbook/sheet_text/formula_text.hpp"

#include "base/encodings/text_scan.hpp"

namespace quorvel::comparison::document::sheet_text {

namespace {

// The first dot parts sheet from cell: "$Data.B2" becomes "Data!B2", ".B2" becomes "B2", and a
// part without a dot is kept whole.
void append_reference_part(std::string& out, std::string_view part) {
  const std::size_t dot = part.find('.');
  if (dot == std::string_view::npos) {
    out.append(part);
    return;
  }
  if (dot == 0) {
    out.append(part.substr(1));
    return;
  }
  // Dollar signs go from the front of the sheet name alone; those of the cell stay, so ".$A$1"
  // still gives "$A$1".
  std::string_view sheet = part.substr(0, dot);
  while (sheet.starts_with('$')) sheet.remove_prefix(1);
  out.append(sheet);
  out.push_back('!');
  out.append(part.substr(dot + 1));
}

void append_reference(std::string& out, std::string_view inside) {
  while (true) {
    const std::size_t colon = inside.find(':');
    append_reference_part(out, inside.substr(0, colon));
    if (colon == std::string_view::npos) return;
    out.push_back(':');
    inside.remove_prefix(colon + 1);
  }
}

// Text outside string literals: "[...]" without inner brackets is a reference; ";" becomes ",".
void append_outside_literal(std::string& out, std::string_view piece) {
  // Marks where this piece begins, so that the separator pass below cannot reach literals appended
  // earlier.
  const std::size_t start = out.size();
  std::size_t i = 0;
  while (i < piece.size()) {
    const std::size_t open = piece.find('[', i);
    if (open == std::string_view::npos) break;
    const std::size_t close = piece.find_first_of("[]", open + 1);
    if (close == std::string_view::npos) break;
    // A second "[" before any "]" means the first opened no reference. The text before it is
    // copied and the scan restarts at the inner one: "[x[.A1]" gives "[xA1".
    if (piece[close] == '[') {
      out.append(piece.substr(i, close - i));
      i = close;
      continue;
    }
    out.append(piece.substr(i, open - i));
    append_reference(out, piece.substr(open + 1, close - open - 1));
    i = close + 1;
  }
  out.append(piece.substr(i));
  for (std::size_t k = start; k < out.size(); ++k) {
    if (out[k] == ';') out[k] = ',';
  }
}

}  // namespace

std::string opendocument_formula(std::string_view expression) {
  std::string out;
  out.reserve(expression.size());
  bool literal = false;
  while (true) {
    const std::size_t quote = expression.find('"');
    const std::string_view piece = expression.substr(0, quote);
    if (literal) {
      out.append(piece);
    } else {
      append_outside_literal(out, piece);
    }
    if (quote == std::string_view::npos) break;
    out.push_back('"');
    expression.remove_prefix(quote + 1);
    // A doubled quote inside a literal flips this twice around an empty piece, so "a""b" comes
    // through unchanged.
    literal = !literal;
  }
  return out;
}

std::optional<std::string> formula_text(std::string_view formula) {
  bool opendocument = false;
  if (formula.starts_with("of:")) {
    formula.remove_prefix(3);
    opendocument = true;
  }
  // Drops a single "=", so "==A1" keeps its second one once the "=" below is put back.
  if (formula.starts_with('=')) formula.remove_prefix(1);
  // Trimming serves this test alone; the spaces of "= A1 " are kept in the result.
  if (encodings::trim(formula).empty()) return std::nullopt;
  std::string out = "=";
  if (opendocument) {
    out += opendocument_formula(formula);
  } else {
    out.append(formula);
  }
  return out;
}

}  // namespace quorvel::comparison::document::sheet_text
