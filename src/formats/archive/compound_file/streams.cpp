/*
 * Loads a compound file into memory and hands out the contents of its streams by name or entry.
 * Parsing goes from the header to the allocation table, then the directory, then the mini stream
 * and its table; the order matters because chain() relies on the data, the sector size and the
 * table already being in place. Streams at or above the cutoff are read from regular sectors,
 * smaller ones from the mini stream. Broken links end a walk, and loops can be asked about
 * separately.
 */
#include "formats/archive/compound_file/streams.hpp"

#include <algorithm>

#include "formats/archive/compound_file/compound_file.hpp"
#include "formats/archive/compound_file/internal/sectors.hpp"
#include "base/file_io/file.hpp"
#include "base/file_io/little_endian.hpp"

namespace quorvel::comparison::compound_file {

using internal::is_sector;

namespace {

constexpr std::size_t mini_sector_size = 64;
constexpr std::uint8_t stream_type = 2;
constexpr std::uint8_t root_type = 5;

// The 32-bit numbers of a byte run, trailing bytes ignored.
void append_numbers(std::vector<std::uint32_t>& out, std::string_view bytes) {
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) out.push_back(file_io::le32(bytes, at));
}

}  // namespace

// A failure carries either the file error or a parsing reason, and the other part stays empty.
std::expected<StreamFile, StreamFailure> StreamFile::read(const file_io::File& file) {
  // One byte past the limit tells a file that was cut from one that fits exactly.
  auto bytes = file.read_rest(stream_file_limit + 1);
  if (!bytes) return std::unexpected(StreamFailure{bytes.error(), {}});
  const bool cut = bytes->size() > stream_file_limit;
  if (cut) {
    bytes->resize(stream_file_limit);
  }
  auto streams = from_bytes(std::move(*bytes), cut);
  if (!streams) return std::unexpected(StreamFailure{std::nullopt, std::move(streams.error())});
  return std::move(*streams);
}

// The header is checked in steps, each just long enough for the fields read next: 32 bytes for the
// shift at 30, 60 for the cutoff at 56, 72 for the list start at 68.
std::expected<StreamFile, std::string> StreamFile::from_bytes(std::string bytes, bool cut) {
  StreamFile file;
  file.data_ = std::move(bytes);
  file.cut_ = cut;
  // Taken after the move, so it views the text that the result owns; data_ must not change while
  // this view is in use.
  const std::string_view data = file.data_;
  if (data.size() < 8 || !data.starts_with(signature)) return std::unexpected("it is not a compound file");
  if (data.size() < 32) return std::unexpected("its header is cut short");
  const std::uint16_t shift = file_io::le16(data, 30);
  if (shift < 9 || shift > 12) return std::unexpected("its header names an impossible sector size");
  if (data.size() < 60) return std::unexpected("its header is cut short");
  file.sector_size_ = std::size_t{1} << shift;
  const std::size_t sector_size = file.sector_size_;
  file.mini_cutoff_ = file_io::le32(data, 56);

  // A valid table never lists more table sectors than the file holds sectors; a longer list can
  // only repeat sectors, so it ends there.
  const std::size_t most_sectors = file.sectors_held();
  std::vector<std::uint32_t> fat_sectors;
  // Takes one number from the header or a list sector; positions past the end and markers add
  // nothing, so callers need no checks of their own.
  auto add_fat_sector = [&](std::string_view list, std::size_t at) {
    if (at + 4 > list.size() || fat_sectors.size() >= most_sectors) return;
    const std::uint32_t number = file_io::le32(list, at);
    if (is_sector(number)) fat_sectors.push_back(number);
  };
  for (std::size_t i = 0; i < internal::header_fat_slots; ++i) add_fat_sector(data, 76 + 4 * i);
  if (data.size() < 72) return std::unexpected("its header is cut short");

  std::uint32_t next = file_io::le32(data, 68);
  const std::size_t per_sector = sector_size / 4 - 1;
  for (std::size_t walked = 0; is_sector(next) && walked < most_sectors; ++walked) {
    const std::uint64_t offset = (static_cast<std::uint64_t>(next) + 1) * sector_size;
    // A list that leads out of the data stops here and keeps the numbers found so far, whereas a
    // table sector that is not wholly present fails the parse below.
    if (offset >= data.size()) break;
    for (std::size_t i = 0; i < per_sector; ++i) add_fat_sector(data, offset + 4 * i);
    const std::uint64_t link = offset + 4 * per_sector;
    if (link + 4 > data.size()) break;
    next = file_io::le32(data, link);
  }

  file.fat_.reserve(fat_sectors.size() * (sector_size / 4));
  for (std::uint32_t number : fat_sectors) {
    const std::uint64_t offset = (static_cast<std::uint64_t>(number) + 1) * sector_size;
    if (offset + sector_size > data.size()) return std::unexpected("its allocation table lies past the end of the file");
    append_numbers(file.fat_, data.substr(offset, sector_size));
  }

  file.directory_start_ = file_io::le32(data, 48);
  file.mini_table_start_ = file_io::le32(data, 60);
  const std::string directory = file.chain(file.directory_start_);
  // Goes through the entries in stored order without following the tree links, so streams inside
  // nested storages are listed as well, by their bare names.
  for (std::size_t at = 0; at + internal::directory_entry_size <= directory.size(); at += internal::directory_entry_size) {
    const std::string_view entry = std::string_view(directory).substr(at, internal::directory_entry_size);
    const auto type = static_cast<std::uint8_t>(entry[66]);
    const std::uint32_t start = file_io::le32(entry, 116);
    const std::uint32_t size = file_io::le32(entry, 120);
    if (type == stream_type) file.streams_.push_back(StreamEntry{internal::entry_name(entry), start, size});
    if (type == root_type) {
      // The root entry's own chain is the mini stream, the container from which small streams are
      // cut.
      file.mini_stream_ = file.chain(start, size);
      file.mini_stream_start_ = start;
    }
  }

  append_numbers(file.mini_fat_, file.chain(file_io::le32(data, 60)));
  return file;
}

// Joins the sectors of a chain in the regular table. A chain that leaves the table or the data
// ends early and yields what was read, so the result can be shorter than the limit.
std::string StreamFile::chain(std::uint32_t start, std::optional<std::uint64_t> limit) const {
  std::string out;
  // A sound chain visits each sector once, so it never holds more sectors than the file: a loop
  // ends there at the latest, as it does after as many sectors as the table has entries.
  const std::size_t most = std::min(fat_.size() + 1, sectors_held());
  std::uint32_t sector = start;
  for (std::size_t taken = 0; is_sector(sector) && taken < most; ++taken) {
    if (sector >= fat_.size()) break;
    const std::uint64_t offset = (static_cast<std::uint64_t>(sector) + 1) * sector_size_;
    if (offset + sector_size_ > data_.size()) break;
    out.append(data_, offset, sector_size_);
    if (limit && out.size() >= *limit) break;
    sector = fat_[sector];
  }
  // Whole sectors are appended, so a limit of 1,300 takes three 512-byte sectors, 1,536 bytes, and
  // is trimmed here.
  if (limit && out.size() > *limit) out.resize(*limit);
  return out;
}

// Reports a sector that is reached twice. With the table {1, 2, 0} and start 0 the walk passes 0,
// 1 and 2 and then meets 0 again. A marker or a number outside the table ends it without a loop.
bool StreamFile::chain_loops(std::uint32_t start, const std::vector<std::uint32_t>& table) const {
  std::vector<bool> passed(table.size());
  for (std::uint32_t sector = start; is_sector(sector) && sector < table.size(); sector = table[sector]) {
    if (passed[sector]) return true;
    passed[sector] = true;
  }
  return false;
}

// The directory, mini table and mini stream chains are checked for every entry, as they are shared
// by the streams. The last step picks the table by the same cutoff test as stream(), and the two
// have to stay alike.
bool StreamFile::loops(const StreamEntry& entry) const {
  if (chain_loops(directory_start_, fat_) || chain_loops(mini_table_start_, fat_) ||
      chain_loops(mini_stream_start_, fat_))
    return true;
  return entry.size >= mini_cutoff_ ? chain_loops(entry.start_sector, fat_) : chain_loops(entry.start_sector, mini_fat_);
}

// Names must match exactly, including letter case, and the first match is returned. The pointer
// leads into streams_, so it is valid no longer than this object's list.
const StreamEntry* StreamFile::find(std::string_view name) const {
  auto found = std::ranges::find(streams_, name, &StreamEntry::name);
  return found == streams_.end() ? nullptr : &*found;
}

std::expected<std::string, std::string> StreamFile::stream(std::string_view name) const {
  const StreamEntry* entry = find(name);
  if (!entry) return std::unexpected("it holds no stream named " + std::string(name));
  return stream(*entry);
}

std::expected<std::string, std::string> StreamFile::stream(const StreamEntry& entry) const {
  if (entry.size >= mini_cutoff_) return chain(entry.start_sector, entry.size);
  std::string out;
  // Bounded like a regular chain: by the mini table's length and by the mini sectors present.
  const std::size_t most = std::min(mini_fat_.size() + 1, mini_stream_.size() / mini_sector_size);
  std::uint32_t sector = entry.start_sector;
  for (std::size_t taken = 0; is_sector(sector) && out.size() < entry.size && taken < most; ++taken) {
    if (sector >= mini_fat_.size()) break;
    // Nothing is added for a header here, unlike in chain(): mini sector 0 starts the mini stream,
    // and mini sector 3 lies at 192.
    const std::uint64_t offset = static_cast<std::uint64_t>(sector) * mini_sector_size;
    if (offset + mini_sector_size > mini_stream_.size()) return std::unexpected("a small stream lies outside the mini stream");
    out.append(mini_stream_, offset, mini_sector_size);
    sector = mini_fat_[sector];
  }
  // A small stream that comes up short is an error, while a regular one is returned as far as
  // chain() could read it.
  if (out.size() < entry.size) return std::unexpected("a small stream ends before its size");
  // Drops the padding of the last mini sector: a 100-byte stream is read as 128 bytes and cut
  // back.
  out.resize(entry.size);
  return out;
}

}  // namespace quorvel::comparison::compound_file
