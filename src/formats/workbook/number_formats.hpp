#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel::comparison::workbook {

enum class FormatKind : std::uint8_t { Number, Date, Duration };

// What a number format shows a number as: the built-in date ids (14-22, 45-47 and the CJK ones),
// or a format code with a date or time letter (d, m, y, h, s) outside quotes, escapes and
// brackets; "[h]", "[m]" and "[s]" make a duration.
FormatKind builtin_format_kind(std::uint32_t id) noexcept;
FormatKind format_code_kind(std::string_view code) noexcept;

}  // namespace quorvel::comparison::workbook
