/*
 * Draws 16 random bytes from the platform, fixes the bits that mark a version 4 UUID and writes
 * them as text.
 */
#include "detection/sources/uuid.hpp"

#include <array>
#include <cstdint>

#include "base/platform/file_system.hpp"

namespace quorvel::sources {

std::optional<std::string> random_uuid() {
  std::array<std::uint8_t, 16> bytes{};
  if (!platform::random_bytes(bytes.data(), bytes.size())) return std::nullopt;
  // The high half is replaced: 0xFF becomes 0x4F, making the 13th digit a 4.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char hex_digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Groups the digits 8-4-4-4-12; 32 digits and 4 hyphens fill the reserved 36.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(hex_digits[bytes[i] >> 4]);
    text.push_back(hex_digits[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace quorvel::sources
