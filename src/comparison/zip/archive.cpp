/*
 * Opens a ZIP archive from a file or from bytes in memory and reads its stored or deflated
 * entries. open_source looks for the end record at the tail, follows a ZIP64 locator if there is
 * one, then reads the central directory into the entry list and the name index. For an entry,
 * check_readable and data_start test the flags, the method and the local header before read
 * gathers the content in one string or read_pieces hands it on in chunks. Both stop at the
 * caller's limit and compare size and CRC-32 only when the whole content came out.
 */
#include "comparison/zip/archive.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>

#include "file_io/little_endian.hpp"

namespace quorvel::comparison::zip {

namespace {

// Signatures are compared after a little-endian read, so 0x06054b50 lies in the file as the bytes
// 50 4B 05 06.
constexpr std::uint32_t end_record_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_record_signature = 0x06064b50;
constexpr std::uint32_t directory_record_signature = 0x02014b50;
constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_record_size = 56;
constexpr std::size_t directory_record_size = 46;
constexpr std::size_t local_header_size = 30;
// The end record lies within its own size plus the longest comment from the end of the file.
constexpr std::uint64_t end_record_search = end_record_size + 65'535;
constexpr std::uint16_t zip64_extra_id = 0x0001;

using file_io::le16;
using file_io::le32;
using file_io::le64;

// At the end of the file the string comes back shorter instead of failing, so callers that need a
// full record must test its size.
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

// Finds the end record by its signature and takes the directory's place from it, or from the ZIP64
// end record when a locator stands directly before it. The ZIP64 values then replace all of the
// smaller ones.
std::expected<DirectoryPlace, OpenFailure> find_directory(const ByteSource& file, std::uint64_t file_size) {
  // At most the last 65,557 bytes are read: in a file of 100,000 bytes the search starts at
  // 34,443, while a smaller file is read from its start.
  const std::uint64_t tail_start = file_size > end_record_search ? file_size - end_record_search : 0;
  auto tail = read_at(file, tail_start, static_cast<std::size_t>(file_size - tail_start));
  if (!tail) return failure(Kind::Unreadable, std::move(tail.error()));
  std::size_t at = std::string::npos;
  // Goes backwards, so the signature nearest the end of the file wins. It starts at the last place
  // where 22 bytes still fit; a shorter tail gives no rounds at all.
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
  // The locator has a fixed size and ends where the end record begins, so its place is known
  // without a search. No locator there, or an unreadable one, leaves the end record's own values
  // in force; a locator that points at no ZIP64 record is an error.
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
  // Walks the extra fields, each a 2-byte id, a 2-byte size and its data. A size past the end of
  // the extra data makes the record damaged; fewer than 4 bytes left over are ignored.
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
      // The field holds 8-byte values just for the escaped ones, in this fixed order, and each
      // take moves the front along. With the uncompressed size and the offset escaped, bytes 0 to
      // 7 are the size and bytes 8 to 15 the offset.
      if (wide_uncompressed && !take(entry.uncompressed_size)) return false;
      if (wide_compressed && !take(entry.compressed_size)) return false;
      if (wide_offset && !take(entry.local_header_offset)) return false;
      return true;
    }
    extra.remove_prefix(4u + size);
  }
  return !(wide_uncompressed || wide_compressed || wide_offset);
}

std::expected<std::vector<Entry>, OpenFailure> parse_directory(std::string_view bytes, std::uint64_t count) {
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // The position stays within bytes, since each record's full size is tested before it is added,
    // so the subtraction cannot wrap.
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
    entry.name = std::string(record.substr(directory_record_size, name_size));
    constexpr std::uint32_t wide = 0xFFFFFFFF;
    // The three flags are worked out before the call, while the fields still hold their 32-bit
    // values.
    if (!apply_zip64_extra(record.substr(directory_record_size + name_size, extra_size), entry,
                           entry.uncompressed_size == wide, entry.compressed_size == wide,
                           entry.local_header_offset == wide))
      return failure(Kind::DirectoryDamaged, "its central directory is damaged");
    entries.push_back(std::move(entry));
    at += record_size;
  }
  return entries;
}

// Feeds raw deflate data through zlib until `limit` bytes came out or the stream ended.
class Inflater {
 public:
  // Negative window bits select raw deflate, the form ZIP entries use, with no zlib header or
  // trailer.
  Inflater() { ok_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ok() const { return ok_; }

  // Returns false on damaged data. `ended` tells that the stream is complete, `truncated` that
  // output past the limit was dropped.
  bool feed(std::string_view input, std::string& out, std::uint64_t limit, bool& ended, bool& truncated) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
    std::array<char, 65'536> chunk{};
    for (;;) {
      stream_.next_out = reinterpret_cast<Bytef*>(chunk.data());
      stream_.avail_out = static_cast<uInt>(chunk.size());
      const int status = inflate(&stream_, Z_NO_FLUSH);
      const std::size_t produced = chunk.size() - stream_.avail_out;
      // Each append is cut to the room left, so out stays within limit; a caller must not pass in
      // a longer one, or this would wrap.
      const std::uint64_t room = limit - out.size();
      if (produced > room) truncated = true;
      out.append(chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(produced, room)));
      if (status == Z_STREAM_END) {
        ended = true;
        return true;
      }
      if (status != Z_OK && status != Z_BUF_ERROR) return false;
      // Z_BUF_ERROR means that no progress was possible, which here asks for more input and is no
      // damage.
      if (out.size() >= limit || status == Z_BUF_ERROR) return true;
      // Room left in the chunk with the input used up means that zlib holds nothing back; a full
      // chunk may hide more output, so the loop goes round again.
      if (stream_.avail_in == 0 && stream_.avail_out != 0) return true;
    }
  }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

std::uint32_t crc_of(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (!bytes.empty()) {
    // zlib takes lengths as uInt, so the bytes are fed in parts of at most 1 GiB.
    const uInt part = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), part);
    bytes.remove_prefix(part);
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace

std::expected<std::size_t, errors::IoError> ByteSource::read_up_to_at(std::span<char> buffer,
                                                                      std::uint64_t offset) const {
  if (!in_memory_) return file_.read_up_to_at(buffer, offset);
  // Reading at or past the end gives 0 bytes, not an error; the test also keeps the subtraction
  // below from wrapping.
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
  // base_ is the number of bytes put before the archive, such as a self-extracting stub, when the
  // recorded offsets count from the archive's own start. With a directory of 500 bytes at offset
  // 1,000 and end records that begin at 1,600, base_ is 100. Values that do not fit before the end
  // records leave it at 0.
  if (place->offset > place->end_offset || place->size > place->end_offset - place->offset)
    archive.base_ = 0;
  else
    archive.base_ = place->end_offset - place->offset - place->size;
  if (place->size > archive.file_size_ || place->offset > archive.file_size_ - place->size - archive.base_)
    return failure(Kind::DirectoryDamaged, "its central directory lies outside the file");
  // Every record takes at least 46 bytes, so a directory of 460 bytes can hold 10 at most. This
  // keeps an overstated count from driving the reserve in parse_directory.
  if (place->count > place->size / directory_record_size)
    return failure(Kind::DirectoryDamaged, "its central directory is shorter than its end record says");
  auto directory = read_at(archive.file_, archive.base_ + place->offset, static_cast<std::size_t>(place->size));
  if (!directory) return failure(Kind::Unreadable, std::move(directory.error()));
  auto entries = parse_directory(*directory, place->count);
  if (!entries) return std::unexpected(entries.error());

  // The count is taken before repeated names are merged: three records, two of them with the same
  // name, give 3 here and two entries.
  archive.recorded_count_ = place->count;
  for (Entry& entry : *entries) {
    // A repeated name keeps the index of its first record but takes the data of the later one. The
    // name is copied into the index before the entry is moved from.
    auto [found, added] = archive.by_name_.try_emplace(entry.name, archive.entries_.size());
    if (added)
      archive.entries_.push_back(std::move(entry));
    else
      archive.entries_[found->second] = std::move(entry);
  }
  return archive;
}

std::optional<std::size_t> Archive::find(std::string_view name) const {
  const auto found = by_name_.find(std::string(name));
  if (found == by_name_.end()) return std::nullopt;
  return found->second;
}

// Finds where an entry's data begins, as an absolute file position, and makes sure that
// compressed_size bytes from there lie within the file. read and read_pieces rely on this when
// they size their reads.
std::expected<std::uint64_t, std::string> Archive::data_start(std::size_t index) const {
  const Entry& entry = entries_.at(index);
  const std::uint64_t offset = base_ + entry.local_header_offset;
  auto header = read_at(file_, offset, local_header_size);
  if (!header) return std::unexpected(header.error());
  if (header->size() < local_header_size || le32(*header, 0) != local_header_signature)
    return std::unexpected("an entry's local header is missing");
  // The name and extra lengths come from the local header, since its extra field may differ in
  // length from the one in the directory.
  const std::uint64_t start = offset + local_header_size + le16(*header, 26) + le16(*header, 28);
  if (start > file_size_ || entry.compressed_size > file_size_ - start)
    return std::unexpected("an entry's data runs past the end of the file");
  return start;
}

std::expected<void, std::string> Archive::check_readable(std::size_t index) const {
  const Entry& entry = entries_.at(index);
  if (entry.encrypted()) return std::unexpected("the entry is encrypted");
  if (entry.method != method_stored && entry.method != method_deflated)
    return std::unexpected("the entry is compressed with a method that is not supported");
  auto start = data_start(index);
  if (!start) return std::unexpected(start.error());
  return {};
}

// Returns at most limit bytes of the content. A longer entry gives its first limit bytes without
// an error and without the size and CRC-32 check, which needs the full content.
std::expected<std::string, std::string> Archive::read(std::size_t index, std::uint64_t limit) const {
  if (auto readable = check_readable(index); !readable) return std::unexpected(readable.error());
  const Entry& entry = entries_.at(index);
  auto start = data_start(index);
  if (!start) return std::unexpected(start.error());

  std::string content;
  bool whole = false;
  if (entry.method == method_stored) {
    const std::uint64_t wanted = std::min(entry.compressed_size, limit);
    auto bytes = read_at(file_, *start, static_cast<std::size_t>(wanted));
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->size() < wanted) return std::unexpected("an entry ends before its recorded size");
    content = std::move(*bytes);
    whole = wanted == entry.compressed_size;
  } else {
    // The declared size is only a hint (it may lie), so the room made ahead is bounded.
    constexpr std::uint64_t most_reserved = 64ULL << 20;
    content.reserve(static_cast<std::size_t>(std::min({entry.uncompressed_size, limit, most_reserved})));
    Inflater inflater;
    if (!inflater.ok()) return std::unexpected("the entry could not be decompressed");
    std::array<char, 65'536> input{};
    std::uint64_t offset = 0;
    bool ended = false;
    bool truncated = false;
    while (!ended && content.size() < limit && offset < entry.compressed_size) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), entry.compressed_size - offset));
      auto n = file_.read_up_to_at(std::span<char>(input.data(), want), *start + offset);
      if (!n) return std::unexpected(n.error().text);
      if (*n == 0) break;
      offset += *n;
      if (!inflater.feed(std::string_view(input.data(), *n), content, limit, ended, truncated))
        return std::unexpected("the entry's compressed data is damaged");
    }
    if (!ended && content.size() < limit) return std::unexpected("an entry ends before its recorded size");
    // Output past the limit may be dropped in the same round in which the stream ends, so ended
    // alone does not prove the content complete.
    whole = ended && !truncated;
  }
  if (whole && (content.size() != entry.uncompressed_size || crc_of(content) != entry.crc32))
    return std::unexpected("an entry does not match its checksum");
  return content;
}

// Hands the content to piece in chunks of at most 65,536 bytes. Size and CRC-32 can be compared
// only after the last chunk, so a caller must be ready to discard what it got when an error comes
// back.
std::expected<Archive::Streamed, std::string> Archive::read_pieces(
    std::size_t index, std::uint64_t limit, const std::function<void(std::string_view)>& piece) const {
  if (auto readable = check_readable(index); !readable) return std::unexpected(readable.error());
  const Entry& entry = entries_.at(index);
  auto start = data_start(index);
  if (!start) return std::unexpected(start.error());
  Streamed streamed;
  uLong crc = crc32(0L, Z_NULL, 0);
  auto deliver = [&](std::string_view bytes) {
    // With limit 100 and two chunks of 60, the second is cut to 40, size ends at 100 and
    // beyond_limit is set. Content of exactly limit bytes does not set it and is still checked in
    // full.
    const std::uint64_t room = limit - streamed.size;
    if (bytes.size() > room) {
      streamed.beyond_limit = true;
      bytes = bytes.substr(0, static_cast<std::size_t>(room));
    }
    if (bytes.empty()) return;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    streamed.size += bytes.size();
    piece(bytes);
  };
  std::array<char, 65'536> input{};
  std::uint64_t offset = 0;
  bool whole = false;
  if (entry.method == method_stored) {
    while (offset < entry.compressed_size && !streamed.beyond_limit) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), entry.compressed_size - offset));
      auto n = file_.read_up_to_at(std::span<char>(input.data(), want), *start + offset);
      if (!n) return std::unexpected(n.error().text);
      if (*n < want) return std::unexpected("an entry ends before its recorded size");
      offset += *n;
      deliver(std::string_view(input.data(), *n));
    }
    whole = !streamed.beyond_limit;
  } else {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::unexpected("the entry could not be decompressed");
    // Ends the zlib state on each way out, including an exception thrown by piece. It is declared
    // after stream and so is destroyed first.
    const std::unique_ptr<z_stream, int (*)(z_stream*)> release(&stream, inflateEnd);
    std::array<char, 65'536> chunk{};
    bool ended = false;
    while (!ended && !streamed.beyond_limit && offset < entry.compressed_size) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), entry.compressed_size - offset));
      auto n = file_.read_up_to_at(std::span<char>(input.data(), want), *start + offset);
      if (!n) return std::unexpected(n.error().text);
      if (*n == 0) break;
      offset += *n;
      stream.next_in = reinterpret_cast<Bytef*>(input.data());
      stream.avail_in = static_cast<uInt>(*n);
      // Each inflated chunk is handed on at once: the content is never held whole.
      do {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        deliver(std::string_view(chunk.data(), chunk.size() - stream.avail_out));
        if (status == Z_STREAM_END) {
          ended = true;
          break;
        }
        // Nothing was left to inflate, for instance after output that filled the chunk exactly;
        // the outer loop fetches more input.
        if (status == Z_BUF_ERROR) break;
        if (status != Z_OK) return std::unexpected("the entry's compressed data is damaged");
      } while ((stream.avail_in > 0 || stream.avail_out == 0) && !streamed.beyond_limit);
    }
    if (!ended && !streamed.beyond_limit) return std::unexpected("an entry ends before its recorded size");
    whole = ended && !streamed.beyond_limit;
  }
  if (whole && (streamed.size != entry.uncompressed_size || static_cast<std::uint32_t>(crc) != entry.crc32))
    return std::unexpected("an entry does not match its checksum");
  return streamed;
}

}  // namespace quorvel::comparison::zip
