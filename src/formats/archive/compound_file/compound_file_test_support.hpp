/*
 * Builds complete compound files in memory, so that tests need no sample files. Both builders
 * start from zero-filled text of the final size and write little-endian fields at fixed offsets.
 * The first makes a fixed three-sector file that has directory entries without content. The second
 * lays out real content: it packs small streams, arranges the parts as runs of consecutive
 * sectors, sizes the allocation table to cover them, and fills in the directory last, once the
 * start sectors are known.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::comparison::compound_file {

// Overwrites bytes in place, lowest first, so 0xFFFE in 2 bytes becomes FE FF. The text does not
// grow: the caller must have sized it to hold the whole field.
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
  // The unused slots need the free marker, because a zero left there would name sector 0 again.
  for (std::size_t i = 1; i < 109; ++i) put_cfb_le(file, 76 + 4 * i, 0xFFFFFFFF, 4);
  const std::size_t fat = sector;
  for (std::size_t i = 0; i < sector / 4; ++i) put_cfb_le(file, fat + 4 * i, 0xFFFFFFFF, 4);
  put_cfb_le(file, fat, 0xFFFFFFFD, 4);      // sector 0 holds the table
  put_cfb_le(file, fat + 4, 0xFFFFFFFE, 4);  // sector 1, the directory, ends its chain
  auto put_entry = [&](std::size_t id, std::u16string_view name, int type, std::uint32_t child, std::uint32_t right) {
    // Sector 1 starts two sectors into the file, as the header comes before sector 0.
    const std::size_t at = 2 * sector + id * 128;
    for (std::size_t i = 0; i < name.size(); ++i) put_cfb_le(file, at + 2 * i, name[i], 2);
    // The stored length is in bytes and includes the closing zero unit: "Workbook" gives (8 + 1) *
    // 2 = 18. With that unit a name has to fit in 64 bytes, so it may have up to 31 units.
    put_cfb_le(file, at + 64, (name.size() + 1) * 2, 2);
    file[at + 66] = static_cast<char>(type);
    put_cfb_le(file, at + 68, 0xFFFFFFFF, 4);
    put_cfb_le(file, at + 72, right, 4);
    put_cfb_le(file, at + 76, child, 4);
    put_cfb_le(file, at + 116, 0xFFFFFFFE, 4);
  };
  // Entries beyond the three that fit beside the root are left out.
  put_entry(0, u"Root Entry", 5, entries.empty() ? 0xFFFFFFFF : 1, 0xFFFFFFFF);
  // The entries form a plain list rather than a balanced tree: the root's child is entry 1, and
  // each entry's right link names the following one until the last, which has none.
  for (std::size_t i = 0; i < entries.size() && i < 3; ++i) {
    const std::u16string name(entries[i].first.begin(), entries[i].first.end());
    put_entry(i + 1, name, entries[i].second, 0xFFFFFFFF,
              i + 1 < entries.size() && i + 1 < 3 ? static_cast<std::uint32_t>(i + 2) : 0xFFFFFFFF);
  }
  return file;
}

struct StreamSpec {
  std::string name;
  std::string bytes;
};

// A version 3 compound file holding the streams in the root storage, laid out as a writer would:
// the allocation table, the directory, the mini table, the mini stream for streams shorter than
// 4,096 bytes, then each larger stream. Up to 109 table sectors (about 7 MB of content).
inline std::string stream_file_bytes(const std::vector<StreamSpec>& streams) {
  constexpr std::size_t sector = 512;
  constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
  // Rounds up, so 100 bytes need 2 units of 64 and an empty run needs none.
  auto sectors_for = [](std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit; };
  std::string mini_stream;
  std::vector<std::uint32_t> mini_fat;
  std::vector<std::uint32_t> mini_starts;
  for (const StreamSpec& s : streams) {
    if (s.bytes.size() >= 4096) {
      // A placeholder that keeps mini_starts in step with streams; the real start of a large
      // stream comes from run_start.
      mini_starts.push_back(0);
      continue;
    }
    const std::size_t first = mini_fat.size();
    const std::size_t count = sectors_for(s.bytes.size(), 64);
    mini_starts.push_back(count ? static_cast<std::uint32_t>(first) : end_of_chain);
    // Chains run through consecutive numbers: three mini sectors starting at 5 hold 6, 7 and the
    // end marker.
    for (std::size_t i = 0; i < count; ++i)
      mini_fat.push_back(i + 1 < count ? static_cast<std::uint32_t>(first + i + 1) : end_of_chain);
    std::string padded = s.bytes;
    padded.resize(count * 64, '\0');
    mini_stream += padded;
  }
  std::string mini_fat_bytes(mini_fat.size() * 4, '\0');
  for (std::size_t i = 0; i < mini_fat.size(); ++i) put_cfb_le(mini_fat_bytes, 4 * i, mini_fat[i], 4);
  // Runs of sectors after the table: directory, mini table, mini stream, large streams.
  std::vector<std::string> runs;
  // The content is written at the end, but the size has to be right now, because the sector count
  // below depends on it. The first three runs have fixed positions that later code relies on.
  std::string directory((streams.size() + 1) * 128, '\0');
  runs.push_back(directory);
  runs.push_back(mini_fat_bytes);
  runs.push_back(mini_stream);
  for (const StreamSpec& s : streams)
    if (s.bytes.size() >= 4096) runs.push_back(s.bytes);
  std::size_t content = 0;
  for (const std::string& run : runs) content += sectors_for(run.size(), sector);
  // The table also has to describe its own sectors, so its size depends on itself. One sector of
  // 128 entries is enough for 127 content sectors; with 128 the sum is 129 and a second is needed.
  std::size_t fat_sectors = 1;
  while (fat_sectors * 128 < fat_sectors + content) ++fat_sectors;
  std::vector<std::uint32_t> fat(fat_sectors * 128, 0xFFFFFFFF);
  for (std::size_t i = 0; i < fat_sectors; ++i) fat[i] = 0xFFFFFFFD;
  std::vector<std::uint32_t> run_start;
  std::size_t next = fat_sectors;
  for (const std::string& run : runs) {
    const std::size_t count = sectors_for(run.size(), sector);
    run_start.push_back(count ? static_cast<std::uint32_t>(next) : end_of_chain);
    for (std::size_t i = 0; i < count; ++i) fat[next + i] = i + 1 < count ? static_cast<std::uint32_t>(next + i + 1) : end_of_chain;
    next += count;
  }
  // One sector more than the table describes, for the header.
  std::string file(sector * (1 + next), '\0');
  file.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  put_cfb_le(file, 24, 0x3E, 2);
  put_cfb_le(file, 26, 3, 2);
  put_cfb_le(file, 28, 0xFFFE, 2);
  put_cfb_le(file, 30, 9, 2);
  put_cfb_le(file, 32, 6, 2);
  put_cfb_le(file, 44, fat_sectors, 4);
  put_cfb_le(file, 48, run_start[0], 4);
  put_cfb_le(file, 56, 4096, 4);
  put_cfb_le(file, 60, run_start[1], 4);
  put_cfb_le(file, 64, sectors_for(mini_fat_bytes.size(), sector), 4);
  put_cfb_le(file, 68, end_of_chain, 4);
  for (std::size_t i = 0; i < 109; ++i) put_cfb_le(file, 76 + 4 * i, i < fat_sectors ? i : 0xFFFFFFFF, 4);
  for (std::size_t i = 0; i < fat.size(); ++i) put_cfb_le(file, sector + 4 * i, fat[i], 4);
  auto put_entry = [&](std::string& dir, std::size_t id, std::string_view name, int type, std::uint32_t start, std::size_t size) {
    const std::size_t at = id * 128;
    // The cast prevents sign extension: byte 0xE9 becomes unit 0x00E9 rather than 0xFFE9.
    for (std::size_t i = 0; i < name.size(); ++i) put_cfb_le(dir, at + 2 * i, static_cast<unsigned char>(name[i]), 2);
    put_cfb_le(dir, at + 64, (name.size() + 1) * 2, 2);
    dir[at + 66] = static_cast<char>(type);
    put_cfb_le(dir, at + 68, 0xFFFFFFFF, 4);
    put_cfb_le(dir, at + 72, id + 1 < streams.size() + 1 && id > 0 ? id + 1 : 0xFFFFFFFF, 4);
    put_cfb_le(dir, at + 76, id == 0 && !streams.empty() ? 1 : 0xFFFFFFFF, 4);
    put_cfb_le(dir, at + 116, start, 4);
    put_cfb_le(dir, at + 120, size, 4);
  };
  // The root entry's start and size describe the mini stream. Entries go into runs[0], since runs
  // holds a copy of directory.
  put_entry(runs[0], 0, "Root Entry", 5, run_start[2], mini_stream.size());
  // Large streams follow the three fixed runs in the order of streams, so this index must advance
  // once for each large stream and for no other.
  std::size_t large = 3;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const bool small = streams[i].bytes.size() < 4096;
    put_entry(runs[0], i + 1, streams[i].name, 2, small ? mini_starts[i] : run_start[large++], streams[i].bytes.size());
  }
  // Empty runs have no sector and are passed over; the others move one sector along to leave room
  // for the header.
  for (std::size_t r = 0; r < runs.size(); ++r)
    if (run_start[r] != end_of_chain) file.replace((run_start[r] + 1) * sector, runs[r].size(), runs[r]);
  return file;
}

}  // namespace quorvel::comparison::compound_file
