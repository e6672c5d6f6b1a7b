#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::value {

// The canonical decimal text of a number spelling: optional "-", significant digits without
// leading or trailing zeros, "e" and the exponent ("0" for zero). Spellings of the same number
// give the same text: 1, 1.0, 10e-1 and +1 all give "1e0". Callers pass number spellings only.
std::string canonical_number(std::string_view spelling);

// The decimal text of an integer text plus an offset, exact for integer texts of any length.
// A text that holds anything but an optional sign and digits counts as zero.
std::string shifted_integer(std::string_view integer, std::int64_t offset);

// The order of two number spellings by their exact decimal values.
std::strong_ordering compare_decimals(std::string_view a, std::string_view b);

}  // namespace quorvel::value
