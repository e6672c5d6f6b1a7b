#pragma once

#include <string>

#include "formats/office/package.hpp"

namespace quorvel::comparison::document {

// The sheet text of an xlsx package without its workbook structure: the stored values of each
// worksheet part with the shared strings, each sheet named "Sheet" and its part's number. No
// formulas, comments or links. Never fails: what does not read gives fewer lines.
std::string extract_xlsx_parts(const PartList& parts);

}  // namespace quorvel::comparison::document
