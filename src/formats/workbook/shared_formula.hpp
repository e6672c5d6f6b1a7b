#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::comparison::workbook {

// A shared formula as it reads in another cell of its range: every relative A1 reference moved
// by the cell's distance from the anchor; "$" parts, string literals and function names stay.
std::string offset_formula(std::string_view formula, std::int64_t rows, std::int64_t columns);

}  // namespace quorvel::comparison::workbook
