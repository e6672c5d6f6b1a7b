/*
 * Converts UTF-16 to UTF-8 in one shared loop, which both entry points feed with a unit count and
 * a callable that fetches a unit by index.
 */
#include "base/encodings/utf16_units.hpp"

#include <cstddef>

#include "base/encodings/utf8.hpp"

namespace quorvel::encodings {

namespace {

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// `unit(i)` reads the i-th of `count` units; one walk serves units in memory and bytes alike.
template <typename Unit>
std::string units_to_utf8(std::size_t count, Unit unit, bool stop_at_nul) {
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char32_t c = unit(i);
    if (c == 0 && stop_at_nul) break;
    // The bound comes first, so a high surrogate in last place never reads past the end.
    if (is_high_surrogate(c) && i + 1 < count && is_low_surrogate(unit(i + 1))) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
      // Only this unit is consumed; the next may still start a pair.
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view units, bool stop_at_nul) {
  return units_to_utf8(units.size(), [units](std::size_t i) -> char32_t { return units[i]; }, stop_at_nul);
}

std::string utf16le_to_utf8(std::string_view bytes, bool stop_at_nul) {
  const auto unit = [bytes](std::size_t i) -> char32_t {
    // Unsigned casts stop a signed char such as 0xAC from setting the upper bits; AC 20 gives
    // 0x20AC.
    return static_cast<unsigned char>(bytes[2 * i]) | static_cast<unsigned char>(bytes[2 * i + 1]) << 8;
  };
  return units_to_utf8(bytes.size() / 2, unit, stop_at_nul);
}

}  // namespace quorvel::encodings
