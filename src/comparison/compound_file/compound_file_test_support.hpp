#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::comparison::compound_file {

inline void put_cfb_le(std::string& out, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A version 3 compound file whose root storage holds the named entries (type 2 a stream, 1 a
// storage), all empty: a header, one allocation table sector and one directory sector.
inline std::string compound_file_bytes(const std::vector<std::pair<std::string, int>>& entries) {
  constexpr std::size_t sector = 512;
  std::string file(sector * 3, '\0');
  file.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  put_cfb_le(file, 24, 0x3E, 2);
  put_cfb_le(file, 26, 3, 2);
  put_cfb_le(file, 28, 0xFFFE, 2);
  put_cfb_le(file, 30, 9, 2);
  put_cfb_le(file, 32, 6, 2);
  put_cfb_le(file, 44, 1, 4);  // one allocation table sector: sector 0
  put_cfb_le(file, 48, 1, 4);  // the directory: sector 1
  put_cfb_le(file, 56, 4096, 4);
  put_cfb_le(file, 60, 0xFFFFFFFE, 4);
  put_cfb_le(file, 68, 0xFFFFFFFE, 4);
  put_cfb_le(file, 76, 0, 4);
  for (std::size_t i = 1; i < 109; ++i) put_cfb_le(file, 76 + 4 * i, 0xFFFFFFFF, 4);
  const std::size_t fat = sector;
  for (std::size_t i = 0; i < sector / 4; ++i) put_cfb_le(file, fat + 4 * i, 0xFFFFFFFF, 4);
  put_cfb_le(file, fat, 0xFFFFFFFD, 4);      // sector 0 holds the table
  put_cfb_le(file, fat + 4, 0xFFFFFFFE, 4);  // sector 1, the directory, ends its chain
  auto put_entry = [&](std::size_t id, std::u16string_view name, int type, std::uint32_t child, std::uint32_t right) {
    const std::size_t at = 2 * sector + id * 128;
    for (std::size_t i = 0; i < name.size(); ++i) put_cfb_le(file, at + 2 * i, name[i], 2);
    put_cfb_le(file, at + 64, (name.size() + 1) * 2, 2);
    file[at + 66] = static_cast<char>(type);
    put_cfb_le(file, at + 68, 0xFFFFFFFF, 4);
    put_cfb_le(file, at + 72, right, 4);
    put_cfb_le(file, at + 76, child, 4);
    put_cfb_le(file, at + 116, 0xFFFFFFFE, 4);
  };
  // Entries beyond the three that fit beside the root are left out.
  put_entry(0, u"Root Entry", 5, entries.empty() ? 0xFFFFFFFF : 1, 0xFFFFFFFF);
  for (std::size_t i = 0; i < entries.size() && i < 3; ++i) {
    const std::u16string name(entries[i].first.begin(), entries[i].first.end());
    put_entry(i + 1, name, entries[i].second, 0xFFFFFFFF,
              i + 1 < entries.size() && i + 1 < 3 ? static_cast<std::uint32_t>(i + 2) : 0xFFFFFFFF);
  }
  return file;
}

}  // namespace quorvel::comparison::compound_file
