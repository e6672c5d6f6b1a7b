#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

// Readers of the typed values that a comparison request and a batch manifest case share. Each
// takes the name to show in its message (an option as written, or a manifest key) and the text.
namespace quorvel::comparison::request {

inline constexpr std::uint32_t HIGHEST_FRAME = 10000;

// A frame number from 1 to 10,000, given back as its index from 0.
std::expected<std::uint32_t, std::string> parse_frame(std::string_view name, std::string_view value);

// A colour threshold from 0 to 255.
std::expected<std::uint8_t, std::string> parse_threshold(std::string_view name, std::string_view value);

// An RFC 3339 time with an offset, or a YYYY-MM-DD day taken at its local midnight (by the C
// library's time zone); milliseconds since 1970-01-01T00:00:00Z.
std::expected<std::int64_t, std::string> parse_date(std::string_view name, std::string_view value);

// Bytes, with an optional unit: K, M or G (also KB, KiB and the like, in any letter case).
std::expected<std::uint64_t, std::string> parse_size(std::string_view name, std::string_view value);

}  // namespace quorvel::comparison::request
