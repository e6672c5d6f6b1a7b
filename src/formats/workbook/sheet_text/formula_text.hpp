#pragma once

#include <optional>
#include <string>
#include <string_view>

// One written form for the formulas of every workbook kind: "=" and the expression in A1
// notation with commas between arguments.
namespace quorvel::comparison::document::sheet_text {

// None for a blank formula. OpenDocument formulas ("of:=SUM([.A1:.A3];2)") are rewritten.
std::optional<std::string> formula_text(std::string_view formula);

// The references and separators of an OpenDocument expression rewritten; string literals kept.
std::string opendocument_formula(std::string_view expression);

}  // namespace quorvel::comparison::document::sheet_text
