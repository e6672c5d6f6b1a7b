#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::comparison::compound_file::internal {

// The five highest sector numbers mark chain ends, free sectors and table sectors; none is a
// sector of the file.
inline constexpr std::uint32_t first_marker = 0xFFFFFFFB;
inline constexpr std::size_t directory_entry_size = 128;
// Allocation table sectors the header lists itself.
inline constexpr std::size_t header_fat_slots = 109;

inline bool is_sector(std::uint32_t number) { return number < first_marker; }

// The UTF-8 name of a 128-byte directory entry: its UTF-16 name up to the first zero unit,
// unpaired surrogates replaced.
std::string entry_name(std::string_view entry);

}  // namespace quorvel::comparison::compound_file::internal
