#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvel::comparison::document::spreadsheet {

// The zero-based column that spreadsheet letters name (A = 0, Z = 25, AA = 26): 1 to 3
// upper-case ASCII letters after trimming white space, below column 16,384; else none.
std::optional<std::size_t> column_letter(std::string_view text);

}  // namespace quorvel::comparison::document::spreadsheet
