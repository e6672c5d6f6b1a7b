/*
 * Lists what lies directly inside the root storage of a compound file, reading single sectors from
 * disk instead of loading the whole file. Opening checks the header, builds the allocation table,
 * uses it to join the directory's sectors, and then walks the sibling links that start at the root
 * entry's child. Each stage needs the result of the one before, and the first failure ends the
 * work with a reason. Counts, links and sector numbers come from the file, so loops over them are
 * bounded.
 */
#include "formats/archive/compound_file/compound_file.hpp"

#include <algorithm>

#include "base/encodings/utf16_units.hpp"
#include "base/file_io/file.hpp"
#include "base/file_io/little_endian.hpp"
#include "formats/archive/compound_file/internal/sectors.hpp"

namespace quorvel::comparison::compound_file {

using internal::directory_entry_size;
using internal::entry_name;
using internal::is_sector;

namespace {

constexpr std::size_t header_size = 512;
constexpr std::uint32_t no_stream = 0xFFFFFFFF;
constexpr std::uint16_t little_endian_mark = 0xFFFE;

// Holds a reference to the file, which must therefore outlive the reader.
class SectorReader {
 public:
  SectorReader(const file_io::File& file, std::uint64_t file_size, std::size_t sector_size)
      : file_(file), file_size_(file_size), sector_size_(sector_size) {}

  // Rounded up and counting the header's own sector, so it is an upper bound: 1,536 bytes in
  // 512-byte sectors give 3, of which 2 can be numbered.
  std::uint64_t sector_count() const { return (file_size_ + sector_size_ - 1) / sector_size_; }

  std::expected<std::string, std::string> read(std::uint32_t sector) const {
    // Sector numbers start after the header, which takes up one full sector: sector 0 lies at 512
    // or 4,096 depending on the sector size. The cast comes before the addition so that large
    // numbers do not wrap at 32 bits.
    const std::uint64_t offset = (static_cast<std::uint64_t>(sector) + 1) * sector_size_;
    if (offset >= file_size_) return std::unexpected("a sector lies past the end of the file");
    std::string bytes(sector_size_, '\0');
    auto n = file_.read_up_to_at(bytes, offset);
    if (!n) return std::unexpected(n.error().text);
    return bytes;  // a last sector cut short reads as zeros
  }

 private:
  const file_io::File& file_;
  std::uint64_t file_size_;
  std::size_t sector_size_;
};

// The result is indexed by sector number and gives the number of the next sector in the chain, or
// a marker. The sectors holding it are gathered first, from the header's slots and then from a
// linked list of further sectors, and their contents are joined in that order.
std::expected<std::vector<std::uint32_t>, std::string> read_allocation_table(const SectorReader& reader,
                                                                             std::string_view header,
                                                                             std::size_t sector_size) {
  const std::uint32_t fat_sectors = file_io::le32(header, 44);
  // The count is taken from the file, so it is checked before it can drive the loops or the memory
  // reserved below.
  if (fat_sectors > reader.sector_count()) return std::unexpected("its allocation table is larger than the file");
  std::vector<std::uint32_t> fat_sector_numbers;
  for (std::size_t i = 0; i < internal::header_fat_slots && fat_sector_numbers.size() < fat_sectors; ++i) {
    const std::uint32_t number = file_io::le32(header, 76 + 4 * i);
    if (is_sector(number)) fat_sector_numbers.push_back(number);
  }
  std::uint32_t next = file_io::le32(header, 68);
  // The last number of a list sector links to the next one, which leaves 127 entries in a 512-byte
  // sector.
  const std::size_t per_sector = sector_size / 4 - 1;
  for (std::uint64_t hops = 0; is_sector(next) && fat_sector_numbers.size() < fat_sectors; ++hops) {
    // A list sector holding nothing but markers adds no numbers, so without this limit a circular
    // list would not end.
    if (hops > reader.sector_count()) return std::unexpected("its allocation table list loops");
    auto sector = reader.read(next);
    if (!sector) return std::unexpected(sector.error());
    for (std::size_t i = 0; i < per_sector && fat_sector_numbers.size() < fat_sectors; ++i) {
      const std::uint32_t number = file_io::le32(*sector, 4 * i);
      if (is_sector(number)) fat_sector_numbers.push_back(number);
    }
    next = file_io::le32(*sector, 4 * per_sector);
  }
  std::vector<std::uint32_t> fat;
  fat.reserve(fat_sector_numbers.size() * (sector_size / 4));
  for (std::uint32_t number : fat_sector_numbers) {
    auto sector = reader.read(number);
    if (!sector) return std::unexpected(sector.error());
    for (std::size_t i = 0; i < sector_size / 4; ++i) fat.push_back(file_io::le32(*sector, 4 * i));
  }
  return fat;
}

// Folds a to z alone; other bytes of the UTF-8 names must match exactly. The four-iterator form of
// std::equal also refuses names of different length.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return upper(x) == upper(y);
  });
}

}  // namespace

std::string internal::entry_name(std::string_view entry) {
  // The stored length is in bytes and is capped at the 64 bytes of the name field, so a damaged
  // length cannot pull in the fields behind it.
  const std::size_t name_bytes = std::min<std::size_t>(file_io::le16(entry, 64), 64);
  return encodings::utf16le_to_utf8(entry.substr(0, name_bytes), true);
}

std::expected<CompoundFile, std::string> CompoundFile::open(const std::filesystem::path& path) {
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(file.error().text);
  auto file_size = file->size();
  if (!file_size) return std::unexpected(file_size.error().text);
  std::string header(header_size, '\0');
  auto got = file->read_up_to_at(header, 0);
  if (!got) return std::unexpected(got.error().text);
  if (*got < header_size || !header.starts_with(signature)) return std::unexpected("it is not a compound file");
  const std::uint16_t shift = file_io::le16(header, 30);
  if (file_io::le16(header, 28) != little_endian_mark || (shift != 9 && shift != 12))
    return std::unexpected("its header is damaged");
  const std::size_t sector_size = std::size_t{1} << shift;
  const SectorReader reader(*file, *file_size, sector_size);

  auto fat = read_allocation_table(reader, header, sector_size);
  if (!fat) return std::unexpected(fat.error());

  std::string directory;
  std::uint32_t sector = file_io::le32(header, 48);
  for (std::uint64_t hops = 0; is_sector(sector); ++hops) {
    // The hop limit ends a circular chain, and the range check protects the table lookup at the
    // end of the loop.
    if (hops > fat->size() || sector >= fat->size()) return std::unexpected("its directory chain is broken");
    auto bytes = reader.read(sector);
    if (!bytes) return std::unexpected(bytes.error());
    directory += *bytes;
    sector = (*fat)[sector];
  }
  const std::size_t count = directory.size() / directory_entry_size;
  auto entry_at = [&](std::size_t i) { return std::string_view(directory).substr(i * directory_entry_size, directory_entry_size); };
  if (count == 0 || static_cast<EntryType>(entry_at(0)[66]) != EntryType::Root)
    return std::unexpected("its directory has no root entry");

  CompoundFile compound;
  // Marks visited entries, so sibling links that form a circle in a damaged directory are followed
  // once.
  std::vector<bool> seen(count, false);
  // Offset 76 holds the root's child, offsets 68 and 72 an entry's two siblings. The child link of
  // other entries is not followed, which keeps the contents of nested storages out. The stack
  // takes the link at 72 first, so the result is in walk order, not sorted.
  std::vector<std::uint32_t> pending{file_io::le32(entry_at(0), 76)};
  while (!pending.empty()) {
    const std::uint32_t id = pending.back();
    pending.pop_back();
    if (id == no_stream || id >= count || seen[id]) continue;
    seen[id] = true;
    const std::string_view entry = entry_at(id);
    pending.push_back(file_io::le32(entry, 68));
    pending.push_back(file_io::le32(entry, 72));
    const auto type = static_cast<EntryType>(entry[66]);
    if (type != EntryType::Storage && type != EntryType::Stream) continue;
    std::uint64_t size = file_io::le32(entry, 120);
    // The upper half of the size is used with 4,096-byte sectors alone; in files with 512-byte
    // sectors the format does not make it dependable.
    if (shift == 12) size |= static_cast<std::uint64_t>(file_io::le32(entry, 124)) << 32;
    compound.root_entries_.push_back(DirectoryEntry{entry_name(entry), type, size, file_io::le32(entry, 116)});
  }
  return compound;
}

std::optional<DirectoryEntry> CompoundFile::root_entry(std::string_view name) const {
  for (const DirectoryEntry& entry : root_entries_)
    if (same_name(entry.name, name)) return entry;
  return std::nullopt;
}

}  // namespace quorvel::comparison::compound_file
