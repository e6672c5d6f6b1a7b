#include "formats/archive/zip/archive.hpp"

#include <algorithm>
#include <atomic>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <span>

#include "base/file_io/little_endian.hpp"

namespace quorvel::comparison::zip {

namespace {

constexpr std::size_t window_bytes = 262'144;

// Numbers the threads that read archives, in the order they first do.
std::size_t thread_number() {
  static std::atomic<std::size_t> next = 0;
  thread_local const std::size_t number = next.fetch_add(1, std::memory_order_relaxed);
  return number;
}
// A free slot of the name index.
constexpr std::uint32_t no_entry = UINT32_MAX;
constexpr std::uint32_t end_record_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_record_signature = 0x06064b50;
constexpr std::uint32_t directory_record_signature = 0x02014b50;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_record_size = 56;
constexpr std::size_t directory_record_size = 46;
// The end record lies within its own size plus the longest comment from the end of the file.
constexpr std::uint64_t end_record_search = end_record_size + 65'535;
constexpr std::uint16_t zip64_extra_id = 0x0001;

using file_io::le16;
using file_io::le32;
using file_io::le64;

std::expected<std::string, std::string> read_at(const ByteSource& file, std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  auto n = file.read_up_to_at(bytes, offset);
  if (!n) return std::unexpected(n.error().text);
  bytes.resize(*n);
  return bytes;
}

// Where the central directory lies, as the end records tell it.
struct DirectoryPlace {
  std::uint64_t count = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint64_t end_offset = 0;  // where the records that end the directory begin
};

using Kind = OpenFailure::Kind;

std::unexpected<OpenFailure> failure(Kind kind, std::string text) { return std::unexpected(OpenFailure{kind, std::move(text)}); }

std::expected<DirectoryPlace, OpenFailure> find_directory(const ByteSource& file, std::uint64_t file_size) {
  const std::uint64_t tail_start = file_size > end_record_search ? file_size - end_record_search : 0;
  auto tail = read_at(file, tail_start, static_cast<std::size_t>(file_size - tail_start));
  if (!tail) return failure(Kind::Unreadable, std::move(tail.error()));
  std::size_t at = std::string::npos;
  for (std::size_t i = tail->size() >= end_record_size ? tail->size() - end_record_size + 1 : 0; i-- > 0;) {
    if (le32(*tail, i) == end_record_signature) {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) return failure(Kind::NoEndRecord, "it has no end of central directory record");
  const std::string_view record = std::string_view(*tail).substr(at);
  if (le16(record, 4) != 0 || le16(record, 6) != 0) return failure(Kind::SplitOverDisks, "it is split over several disks");
  DirectoryPlace place{le16(record, 10), le32(record, 12), le32(record, 16), tail_start + at};

  const std::uint64_t end_offset = tail_start + at;
  if (end_offset >= zip64_locator_size) {
    auto locator = read_at(file, end_offset - zip64_locator_size, zip64_locator_size);
    if (locator && locator->size() == zip64_locator_size && le32(*locator, 0) == zip64_locator_signature) {
      const std::uint64_t record_offset = le64(*locator, 8);
      auto zip64 = read_at(file, record_offset, zip64_end_record_size);
      if (!zip64 || zip64->size() < zip64_end_record_size || le32(*zip64, 0) != zip64_end_record_signature)
        return failure(Kind::DirectoryDamaged, "its ZIP64 end of central directory record is missing");
      place = DirectoryPlace{le64(*zip64, 32), le64(*zip64, 40), le64(*zip64, 48), record_offset};
    }
  }
  return place;
}

// Reads the ZIP64 extra field of a record for the fields that hold the 32-bit escape value.
bool apply_zip64_extra(std::string_view extra, Entry& entry, bool wide_uncompressed, bool wide_compressed,
                       bool wide_offset) {
  while (extra.size() >= 4) {
    const std::uint16_t id = le16(extra, 0);
    const std::uint16_t size = le16(extra, 2);
    if (extra.size() < 4u + size) return false;
    std::string_view data = extra.substr(4, size);
    if (id == zip64_extra_id) {
      auto take = [&](std::uint64_t& field) {
        if (data.size() < 8) return false;
        field = le64(data, 0);
        data.remove_prefix(8);
        return true;
      };
      if (wide_uncompressed && !take(entry.uncompressed_size)) return false;
      if (wide_compressed && !take(entry.compressed_size)) return false;
      if (wide_offset && !take(entry.local_header_offset)) return false;
      return true;
    }
    extra.remove_prefix(4u + size);
  }
  return !(wide_uncompressed || wide_compressed || wide_offset);
}

// The AES record of an encrypted member: vendor version, "AE", key strength, actual method.
void read_aes_extra(std::string_view extra, Entry& entry) {
  constexpr std::uint16_t aes_extra_id = 0x9901;
  while (extra.size() >= 4) {
    const std::uint16_t id = le16(extra, 0);
    const std::uint16_t size = le16(extra, 2);
    if (extra.size() < 4u + size) return;
    if (id == aes_extra_id && size >= 7) {
      entry.aes_version = le16(extra, 4);
      entry.aes_strength = static_cast<std::uint8_t>(extra[8]);
      entry.aes_method = le16(extra, 9);
      return;
    }
    extra.remove_prefix(4u + size);
  }
}

// Hands each record of the directory to `keep`, in order.
template <typename Keep>
std::expected<void, OpenFailure> parse_directory(std::string_view bytes, std::uint64_t count, Keep keep) {
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (bytes.size() - at < directory_record_size || le32(bytes, at) != directory_record_signature)
      return failure(Kind::DirectoryDamaged, "its central directory is damaged");
    const std::string_view record = bytes.substr(at);
    const std::size_t name_size = le16(record, 28);
    const std::size_t extra_size = le16(record, 30);
    const std::size_t comment_size = le16(record, 32);
    const std::size_t record_size = directory_record_size + name_size + extra_size + comment_size;
    if (record.size() < record_size) return failure(Kind::DirectoryDamaged, "its central directory is damaged");
    Entry entry;
    entry.made_by = le16(record, 4);
    entry.flags = le16(record, 8);
    entry.method = le16(record, 10);
    entry.crc32 = le32(record, 16);
    entry.compressed_size = le32(record, 20);
    entry.uncompressed_size = le32(record, 24);
    entry.external_attributes = le32(record, 38);
    entry.local_header_offset = le32(record, 42);
    entry.modified_time = le16(record, 12);
    entry.name = std::string(record.substr(directory_record_size, name_size));
    constexpr std::uint32_t wide = 0xFFFFFFFF;
    if (!apply_zip64_extra(record.substr(directory_record_size + name_size, extra_size), entry,
                           entry.uncompressed_size == wide, entry.compressed_size == wide,
                           entry.local_header_offset == wide))
      return failure(Kind::DirectoryDamaged, "its central directory is damaged");
    read_aes_extra(record.substr(directory_record_size + name_size, extra_size), entry);
    keep(std::move(entry));
    at += record_size;
  }
  return {};
}

}  // namespace

std::expected<std::size_t, errors::IoError> ByteSource::read_up_to_at(std::span<char> buffer,
                                                                      std::uint64_t offset) const {
  if (!in_memory_) {
    if (!windows_ || buffer.empty() || buffer.size() > window_bytes / 4) return file_.read_up_to_at(buffer, offset);
    Window& window = windows_[thread_number() % window_count];
    std::lock_guard lock(window.mutex);
    const bool inside = offset >= window.offset && offset - window.offset <= window.size &&
                        buffer.size() <= window.size - (offset - window.offset);
    if (!inside) {
      const bool onward = offset >= window.next && offset - window.next <= window_bytes;
      window.next = offset + buffer.size();
      if (!onward) return file_.read_up_to_at(buffer, offset);
      if (!window.bytes) window.bytes = std::make_unique_for_overwrite<char[]>(window_bytes);
      auto got = file_.read_up_to_at(std::span<char>(window.bytes.get(), window_bytes), offset);
      window.size = 0;
      // A failure beyond the bytes asked for is not theirs: the read itself tells.
      if (!got) return file_.read_up_to_at(buffer, offset);
      window.offset = offset;
      window.size = *got;
    }
    window.next = offset + buffer.size();
    const std::size_t n = std::min<std::uint64_t>(buffer.size(), window.offset + window.size - offset);
    std::memcpy(buffer.data(), window.bytes.get() + (offset - window.offset), n);
    return n;
  }
  if (offset >= memory_.size()) return 0;
  const std::size_t n = std::min<std::uint64_t>(buffer.size(), memory_.size() - offset);
  std::memcpy(buffer.data(), memory_.data() + offset, n);
  return n;
}

std::expected<std::uint64_t, errors::IoError> ByteSource::size() const {
  if (in_memory_) return memory_.size();
  return file_.size();
}

std::expected<Archive, OpenFailure> Archive::open(const std::filesystem::path& path) {
  auto file = file_io::File::open_read(path);
  if (!file) return failure(Kind::Unreadable, std::move(file.error().text));
  return open_source(ByteSource(std::move(*file)));
}

std::expected<Archive, OpenFailure> Archive::open_bytes(std::string_view bytes) {
  return open_source(ByteSource(bytes));
}

std::expected<Archive, OpenFailure> Archive::open_source(ByteSource source) {
  Archive archive;
  archive.file_ = std::move(source);
  auto size = archive.file_.size();
  if (!size) return failure(Kind::Unreadable, std::move(size.error().text));
  archive.file_size_ = *size;

  auto place = find_directory(archive.file_, archive.file_size_);
  if (!place) return std::unexpected(place.error());
  if (place->offset > place->end_offset || place->size > place->end_offset - place->offset)
    archive.base_ = 0;
  else
    archive.base_ = place->end_offset - place->offset - place->size;
  if (place->size > archive.file_size_ || archive.base_ > archive.file_size_ - place->size ||
      place->offset > archive.file_size_ - place->size - archive.base_)
    return failure(Kind::DirectoryDamaged, "its central directory lies outside the file");
  if (place->count > place->size / directory_record_size)
    return failure(Kind::DirectoryDamaged, "its central directory is shorter than its end record says");
  auto directory = read_at(archive.file_, archive.base_ + place->offset, static_cast<std::size_t>(place->size));
  if (!directory) return failure(Kind::Unreadable, std::move(directory.error()));
  const auto count = static_cast<std::size_t>(place->count);
  // Each record is at least 46 bytes of a directory held in memory, so no real count comes near
  // what the index numbers hold.
  if (count >= no_entry / 2) return failure(Kind::DirectoryDamaged, "its central directory holds more entries than can be read");
  archive.entries_.reserve(count);
  archive.by_name_.assign(std::bit_ceil(2 * std::max<std::size_t>(count, 1)), no_entry);
  auto parsed = parse_directory(*directory, place->count, [&](Entry&& entry) {
    std::uint32_t& slot = archive.by_name_[archive.slot_of(entry.name)];
    if (slot == no_entry) {
      slot = static_cast<std::uint32_t>(archive.entries_.size());
      archive.entries_.push_back(std::move(entry));
      return;
    }
    archive.entries_[slot] = std::move(entry);
  });
  if (!parsed) return std::unexpected(parsed.error());
  archive.recorded_count_ = place->count;
  archive.located_.reset(new std::atomic<std::uint64_t>[archive.entries_.size()]());
  return archive;
}

std::size_t Archive::slot_of(std::string_view name) const {
  const std::size_t mask = by_name_.size() - 1;
  std::size_t at = std::hash<std::string_view>{}(name) & mask;
  while (by_name_[at] != no_entry && entries_[by_name_[at]].name != name) at = (at + 1) & mask;
  return at;
}

std::optional<std::size_t> Archive::find(std::string_view name) const {
  if (by_name_.empty()) return std::nullopt;
  const std::uint32_t found = by_name_[slot_of(name)];
  if (found == no_entry) return std::nullopt;
  return found;
}

std::expected<std::uint64_t, std::string> Archive::data_start(std::size_t index) const {
  auto start = locate(index);
  if (!start) return std::unexpected(start.error().detail);
  return *start;
}

std::expected<void, std::string> Archive::check_readable(std::size_t index) const {
  const Entry& entry = entries_.at(index);
  if (entry.encrypted()) return std::unexpected("the entry is encrypted");
  if (!method_supported(entry.data_method())) return std::unexpected("the entry is compressed with a method that is not supported");
  auto start = data_start(index);
  if (!start) return std::unexpected(start.error());
  return {};
}

std::expected<std::string, std::string> Archive::read(std::size_t index, std::uint64_t limit) const {
  if (auto readable = check_readable(index); !readable) return std::unexpected(readable.error());
  auto member = open_member(index);
  if (!member) return std::unexpected(member.error().detail);
  std::string content;
  std::array<char, 65'536> buffer{};
  while (content.size() < limit) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - content.size()));
    auto n = (*member)->read(std::span<char>(buffer.data(), want));
    if (!n) return std::unexpected(n.error().detail);
    if (*n == 0) break;
    content.append(buffer.data(), *n);
  }
  return content;
}

std::expected<Archive::Streamed, std::string> Archive::read_pieces(
    std::size_t index, std::uint64_t limit, const std::function<void(std::string_view)>& piece) const {
  if (auto readable = check_readable(index); !readable) return std::unexpected(readable.error());
  auto member = open_member(index);
  if (!member) return std::unexpected(member.error().detail);
  Streamed streamed;
  std::array<char, 65'536> buffer{};
  // Each piece is handed on at once: the content is never held whole.
  while (!streamed.beyond_limit) {
    auto n = (*member)->read(std::span<char>(buffer.data(), buffer.size()));
    if (!n) return std::unexpected(n.error().detail);
    if (*n == 0) break;
    std::string_view bytes(buffer.data(), *n);
    const std::uint64_t room = limit - streamed.size;
    if (bytes.size() > room) {
      streamed.beyond_limit = true;
      bytes = bytes.substr(0, static_cast<std::size_t>(room));
    }
    streamed.size += bytes.size();
    if (!bytes.empty()) piece(bytes);
  }
  return streamed;
}

}  // namespace quorvel::comparison::zip
