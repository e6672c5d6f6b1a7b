#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/file_io/little_endian.hpp"

namespace quorvel::comparison::macho_metadata::internal {

inline std::uint32_t be32(std::string_view bytes, std::size_t at) {
  std::uint32_t out = 0;
  for (std::size_t i = 0; i < 4; ++i) out = out << 8 | static_cast<unsigned char>(bytes[at + i]);
  return out;
}

inline std::uint64_t be64(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint64_t>(be32(bytes, at)) << 32 | be32(bytes, at + 4);
}

// A number in the image's byte order, at an offset the caller has checked.
inline std::uint32_t u32(std::string_view bytes, std::size_t at, bool little_endian) {
  return little_endian ? file_io::le32(bytes, at) : be32(bytes, at);
}

inline std::uint64_t u64(std::string_view bytes, std::size_t at, bool little_endian) {
  return little_endian ? file_io::le64(bytes, at) : be64(bytes, at);
}

// The text at `offset` of a structure up to its first zero byte or its end, invalid UTF-8 replaced;
// the caller has checked that the offset is not past the end.
std::string text_at(std::string_view bytes, std::size_t offset);

}  // namespace quorvel::comparison::macho_metadata::internal
