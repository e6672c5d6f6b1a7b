#pragma once

#include <cstdint>
#include <expected>
#include <memory>

#include "formats/archive/compression/read_error.hpp"

namespace quorvel::comparison::zip {

inline constexpr std::string_view invalid_lzma_properties = "The LZMA properties of an archive entry are invalid";

// The decoder of a ZIP member's LZMA data as stored (SDK version, properties size, 5 properties
// bytes, then the stream): liblzma's alone decoder, without a memory limit, on a rebuilt 13-byte
// header whose dictionary is no larger than the member needs, fed through an 8 KiB buffer. Its
// output is not limited: callers stop at the recorded size.
std::expected<std::unique_ptr<compression::ByteReader>, compression::ReadError> lzma_member_decoder(
    std::unique_ptr<compression::ByteReader> raw, std::uint64_t uncompressed_size);

}  // namespace quorvel::comparison::zip
