/*
 * Builds a whole ZIP archive in one string: a local header, name and deflated data for each entry,
 * then the directory, then the end record. What the directory needs to know about an entry is kept
 * in a Written record at the same index as the entry. put writes the numbers and put_common the
 * run of fields that both kinds of header share. Limits are checked along the way, and a failure
 * returns a message and no partial archive.
 */
#include "formats/archive/zip/writer.hpp"

#include <libdeflate.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace quorvel::comparison::zip {

namespace {

constexpr int DEFLATE_LEVEL = 6;
constexpr std::uint32_t LOCAL_HEADER = 0x04034b50;
constexpr std::uint32_t CENTRAL_HEADER = 0x02014b50;
constexpr std::uint32_t END_OF_DIRECTORY = 0x06054b50;
constexpr std::uint16_t VERSION_NEEDED = 20;
// The high byte is the host, 3 for Unix, and the low byte version 2.0, together 0x0314. Readers
// need the host to take the upper half of the external attributes as a mode.
constexpr std::uint16_t MADE_BY_UNIX = (3u << 8) | 20u;
constexpr std::uint16_t DOS_TIME_MIDNIGHT = 0;
// Years since 1980 start at bit 9, the month at bit 5 and the day at bit 0, which gives 0x21.
constexpr std::uint16_t DOS_DATE_1980_01_01 = (0u << 9) | (1u << 5) | 1u;
constexpr std::uint32_t REGULAR_FILE_0644 = 0100644u << 16;
constexpr std::uint64_t LARGEST_FIELD = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t MOST_ENTRIES = std::numeric_limits<std::uint16_t>::max();

// Lowest byte first, so 0x0314 in two bytes becomes 14 03. Higher bytes are dropped silently,
// which is why write_archive checks its limits before relying on a field.
void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

struct CompressorFree {
  void operator()(libdeflate_compressor* compressor) const noexcept { libdeflate_free_compressor(compressor); }
};

struct Written {
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

// The fields the local header and the directory record share, from "version needed" on.
void put_common(std::string& out, const WrittenEntry& entry, const Written& written) {
  // These fields take 26 bytes whatever their values, which lets write_archive overwrite them in
  // place later.
  put(out, VERSION_NEEDED, 2);
  put(out, 0, 2);  // flags: no data descriptor, no encryption
  put(out, 8, 2);  // Deflate
  put(out, DOS_TIME_MIDNIGHT, 2);
  put(out, DOS_DATE_1980_01_01, 2);
  put(out, written.crc, 4);
  put(out, written.compressed, 4);
  put(out, written.size, 4);
  put(out, entry.name.size(), 2);
  put(out, 0, 2);  // no extra field
}

}  // namespace

std::expected<std::string, std::string> write_archive(std::span<const WrittenEntry> entries) {
  if (entries.size() > MOST_ENTRIES) return std::unexpected(std::string("the archive would hold too many entries"));
  const std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(libdeflate_alloc_compressor(DEFLATE_LEVEL));
  if (!compressor) return std::unexpected(std::string("the compressor could not be made"));
  std::string out;
  std::vector<Written> records;
  records.reserve(entries.size());
  for (const WrittenEntry& entry : entries) {
    if (entry.name.size() > std::numeric_limits<std::uint16_t>::max())
      return std::unexpected(std::string("an entry name is too long"));
    if (entry.content.size() > LARGEST_FIELD) return std::unexpected(std::string("an entry is too large"));
    Written written;
    written.size = entry.content.size();
    written.offset = out.size();
    written.crc = libdeflate_crc32(0, entry.content.data(), entry.content.size());
    put(out, LOCAL_HEADER, 4);
    // A position and not a pointer, since the string may move as it grows. The compressed size is
    // not known yet, so the fields first go out with 0 there.
    const std::size_t fields = out.size();
    put_common(out, entry, written);
    out += entry.name;
    // Into a buffer left uninitialised: of its bound, which is more than the entry, memory holds
    // only the pages the compressed bytes fill.
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), entry.content.size());
    const std::unique_ptr<char[]> deflated(new char[bound]);
    const std::size_t compressed = libdeflate_deflate_compress(compressor.get(), entry.content.data(), entry.content.size(),
                                                               deflated.get(), bound);
    // libdeflate returns 0 when the output does not fit the buffer.
    if (compressed == 0) return std::unexpected(std::string("an entry could not be compressed"));
    out.append(deflated.get(), compressed);
    written.compressed = compressed;
    if (written.offset > LARGEST_FIELD || out.size() > LARGEST_FIELD)
      return std::unexpected(std::string("the archive would be too large"));
    std::string header;
    put_common(header, entry, written);
    // Swaps 26 bytes for 26, so the name and data behind them stay where they are.
    out.replace(fields, header.size(), header);
    records.push_back(written);
  }
  const std::uint64_t directory = out.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    put(out, CENTRAL_HEADER, 4);
    put(out, MADE_BY_UNIX, 2);
    put_common(out, entries[i], records[i]);
    put(out, 0, 2);  // no comment
    put(out, 0, 2);  // disk 0
    put(out, 0, 2);  // internal attributes
    put(out, REGULAR_FILE_0644, 4);
    put(out, records[i].offset, 4);
    out += entries[i].name;
  }
  const std::uint64_t directory_size = out.size() - directory;
  // The directory's offset and its size are both at most the total, so this one check covers the
  // two 32-bit fields below.
  if (out.size() > LARGEST_FIELD) return std::unexpected(std::string("the archive would be too large"));
  put(out, END_OF_DIRECTORY, 4);
  put(out, 0, 4);  // this disk, and the directory's disk
  // Entries on this disk, then entries in all; with a single disk they are equal.
  put(out, entries.size(), 2);
  put(out, entries.size(), 2);
  put(out, directory_size, 4);
  put(out, directory, 4);
  put(out, 0, 2);  // no comment
  return out;
}

}  // namespace quorvel::comparison::zip
