/*
 * Compares two modification times as unsigned 128-bit nanosecond counts. Both texts are parsed
 * first; when either is not a number that fits, the texts themselves decide. Otherwise the gap is
 * measured against the tolerance, then optionally against its nearest whole hour.
 */
#include "engines/folder/comparison/timestamps.hpp"

#include <string_view>

namespace quorvel::comparison::folder {

namespace {

__extension__ typedef unsigned __int128 U128;

constexpr U128 second = 1'000'000'000u;
constexpr U128 hour = 3'600 * second;
constexpr U128 half_hour = 1'800 * second;
// 26 hours 30 minutes: the widest shift between two time zones' clocks.
constexpr U128 widest_shift = 95'400 * second;

std::optional<U128> nanoseconds(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  constexpr U128 max = ~U128{0};
  U128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<unsigned>(c - '0');
    // Tests before multiplying, since value * 10 + digit would wrap silently past max.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

bool timestamps_differ(const std::optional<std::string>& left, const std::optional<std::string>& right,
                       std::uint64_t tolerance_seconds, bool ignore_whole_hours) {
  if (!left && !right) return false;
  if (!left || !right) return true;
  const auto a = nanoseconds(*left);
  const auto b = nanoseconds(*right);
  if (!a || !b) return *left != *right;
  const U128 d = *a > *b ? *a - *b : *b - *a;
  const U128 t = static_cast<U128>(tolerance_seconds) * second;
  if (d <= t || d < second) return false;
  if (ignore_whole_hours && d >= half_hour && d < widest_shift) {
    // Rounds to the closest hour: 3,602 s gives 3,600 s with 2 s left over, above the one-second
    // floor, so the times differ.
    const U128 nearest = (d + half_hour) / hour * hour;
    const U128 off = d > nearest ? d - nearest : nearest - d;
    return off > (t > second ? t : second);
  }
  return true;
}

}  // namespace quorvel::comparison::folder
