/*
 * Formats sixteen random bytes as the text of a UUID.
 */
#include "engines/sqlite/internal/uuid.hpp"

#include <array>
#include <cstdint>

#include "base/platform/file_system.hpp"

namespace quorvel::comparison::sqlite::internal {

std::optional<std::string> random_uuid() {
  std::array<std::uint8_t, 16> bytes{};
  if (!platform::random_bytes(bytes.data(), bytes.size())) return std::nullopt;
  // The high four bits become 0100, the version: 0xAB turns into 0x4B, so the third group starts
  // with 4.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  // The top two bits become 10, the variant: 0xFF turns into 0xBF.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += "0123456789abcdef"[bytes[i] >> 4];
    out += "0123456789abcdef"[bytes[i] & 0xF];
  }
  return out;
}

}  // namespace quorvel::comparison::sqlite::internal
