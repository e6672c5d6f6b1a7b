/*
 * Walks the decimal digits from the left and sets a comma wherever the digits still to come fill
 * whole groups.
 */
#include "base/value/group_digits.hpp"

namespace quorvel::value {

std::string group_digits(std::uint64_t count) {
  std::string digits = std::to_string(count);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    std::size_t from_end = digits.size() - i;
    // For 1250 the comma comes at i = 1, with three digits left; i > 0 keeps 100000 from starting
    // with one.
    if (i > 0 && from_end % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace quorvel::value
