#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel::comparison::csv {

// Where an unquoted field that begins at `from` ends: at the first delimiter, LF or CR, or at the
// end of the text.
std::size_t unquoted_field_end(std::string_view text, std::size_t from, char delimiter) noexcept;

}  // namespace quorvel::comparison::csv
