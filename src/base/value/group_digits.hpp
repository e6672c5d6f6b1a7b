#pragma once

#include <cstdint>
#include <string>

namespace quorvel::value {

// The count in decimal with a comma between each group of three digits (1,234,567).
std::string group_digits(std::uint64_t count);

}  // namespace quorvel::value
