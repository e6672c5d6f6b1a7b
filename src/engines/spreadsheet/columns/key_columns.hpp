#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::comparison::document::spreadsheet {

// The key columns written in one text: the pieces between its commas, each trimmed of white
// space, empty pieces dropped, in order (repeats kept). Commas cannot be escaped.
std::vector<std::string> key_column_list(std::string_view text);

}  // namespace quorvel::comparison::document::spreadsheet
