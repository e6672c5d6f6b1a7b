#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/archive/compression/read_error.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::zip {

inline constexpr std::uint16_t method_stored = 0;
inline constexpr std::uint16_t method_deflated = 8;
inline constexpr std::uint16_t method_deflate64 = 9;
inline constexpr std::uint16_t method_bzip2 = 12;
inline constexpr std::uint16_t method_lzma = 14;
inline constexpr std::uint16_t method_zstd = 93;
inline constexpr std::uint16_t method_xz = 95;
inline constexpr std::uint16_t method_aes = 99;
inline constexpr std::uint8_t host_unix = 3;

// Whether the reader decodes data compressed with the method.
bool method_supported(std::uint16_t method) noexcept;

// One member as the central directory records it.
struct Entry {
  std::string name;  // the raw name bytes
  std::uint16_t made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  std::uint32_t external_attributes = 0;
  std::uint16_t modified_time = 0;  // MS-DOS time, which a traditional cipher may check against
  // AES encryption (method 99): the vendor version (1 or 2), the key strength (1 to 3) and the
  // method the data is compressed with; 0 when the member has no AES record.
  std::uint16_t aes_version = 0;
  std::uint8_t aes_strength = 0;
  std::uint16_t aes_method = 0;

  bool encrypted() const noexcept { return (flags & 1) != 0; }
  bool has_data_descriptor() const noexcept { return (flags & 8) != 0; }
  // The system that made the member (3 is Unix).
  std::uint8_t host_system() const noexcept { return static_cast<std::uint8_t>(made_by >> 8); }
  // The Unix mode in the high half of the external attributes, when a Unix host recorded one.
  std::optional<std::uint32_t> unix_mode() const noexcept {
    if (host_system() != host_unix || (external_attributes >> 16) == 0) return std::nullopt;
    return external_attributes >> 16;
  }
  // The compression method of the data, under the AES record for AES members.
  std::uint16_t data_method() const noexcept { return method == method_aes ? aes_method : method; }
};

// Why an archive could not be opened, and the reader's words for it (lower case).
struct OpenFailure {
  enum class Kind : std::uint8_t {
    Unreadable,        // the file could not be read
    NoEndRecord,       // no end of central directory record: cut short, or never an archive
    SplitOverDisks,    // one part of a split archive
    DirectoryDamaged,  // the central directory, or what points to it, is damaged
  };
  Kind kind = Kind::Unreadable;
  std::string text;
};

// Where an archive's bytes come from: an open file, or bytes held in memory (borrowed).
class ByteSource {
 public:
  ByteSource() = default;
  explicit ByteSource(file_io::File file) : file_(std::move(file)), windows_(std::make_unique<Window[]>(window_count)) {}
  explicit ByteSource(std::string_view memory) noexcept : memory_(memory), in_memory_(true) {}
  std::expected<std::size_t, errors::IoError> read_up_to_at(std::span<char> buffer, std::uint64_t offset) const;
  std::expected<std::uint64_t, errors::IoError> size() const;

 private:
  // The file's bytes from one read of 256 KiB: read front to back, as a scan reads every member's
  // small header and data, one read serves many members. Only a small read that goes on from the
  // one before fills it; any other reads the file itself. Each thread has a window of its own
  // (threads reading members of their own share one only when there are more of them than
  // windows), locked, as the archive is shared.
  static constexpr std::size_t window_count = 8;
  struct Window {
    std::mutex mutex;
    std::unique_ptr<char[]> bytes;
    std::uint64_t offset = 0;
    std::size_t size = 0;
    std::uint64_t next = 0;  // where the last read ended
  };

  file_io::File file_;
  std::unique_ptr<Window[]> windows_;
  std::string_view memory_;
  bool in_memory_ = false;
};

// A ZIP archive opened by its central directory: one entry per name (the last occurrence wins,
// in the place of the first), in central-directory order. Failures are plain lower-case reasons.
class Archive {
 public:
  static std::expected<Archive, OpenFailure> open(const std::filesystem::path& path);
  // The same over bytes already in memory, which must outlive the archive.
  static std::expected<Archive, OpenFailure> open_bytes(std::string_view bytes);

  const std::vector<Entry>& entries() const noexcept { return entries_; }
  // How many records the end of the central directory announces (duplicates included).
  std::uint64_t recorded_count() const noexcept { return recorded_count_; }
  std::optional<std::size_t> find(std::string_view name) const;

  // Where the entry's data starts, after its local header has been read and checked.
  std::expected<std::uint64_t, std::string> data_start(std::size_t index) const;
  // Whether the entry can be read: its local header is sound, it is not encrypted, and its
  // compression method is one this reader decodes.
  std::expected<void, std::string> check_readable(std::size_t index) const;
  // The entry's content, at most `limit` bytes; the size and CRC-32 are checked when the whole
  // content was read.
  std::expected<std::string, std::string> read(std::size_t index, std::uint64_t limit = UINT64_MAX) const;
  // The entry's first `limit` bytes of content handed to `piece` in order, a piece at a time,
  // without holding them; how many bytes came, and whether more followed the limit. The size and
  // CRC-32 are checked when the whole content came.
  struct Streamed {
    std::uint64_t size = 0;
    bool beyond_limit = false;
  };
  std::expected<Streamed, std::string> read_pieces(std::size_t index, std::uint64_t limit,
                                                   const std::function<void(std::string_view)>& piece) const;

  // Where the entry's data starts, its local header checked against the central directory.
  std::expected<std::uint64_t, compression::ReadError> locate(std::size_t index) const;
  // The entry's data as stored (still encrypted and compressed).
  std::expected<std::unique_ptr<compression::ByteReader>, compression::ReadError> open_raw(std::size_t index) const;
  // A stream of the entry's content: decrypted with the password when the entry is encrypted,
  // decompressed by its method, never longer than its recorded size, and checked against its size
  // and CRC-32 (and its authentication code under AES) at the end. The stream reads through this
  // archive, which must outlive it.
  std::expected<std::unique_ptr<compression::ByteReader>, compression::ReadError> open_member(
      std::size_t index, std::optional<std::string_view> password = std::nullopt) const;

 private:
  static std::expected<Archive, OpenFailure> open_source(ByteSource source);

  ByteSource file_;
  std::uint64_t file_size_ = 0;
  std::uint64_t base_ = 0;  // bytes before the archive proper, such as a self-extracting stub
  std::uint64_t recorded_count_ = 0;
  std::vector<Entry> entries_;
  // Entry numbers by name, open addressing over a table at most half full: a quarter of the
  // memory of a node per name.
  std::vector<std::uint32_t> by_name_;
  std::size_t slot_of(std::string_view name) const;
  // Where each entry's data starts once its local header was found sound (0 while unknown; data
  // never starts at 0): a scan locates every member up to three times. Atomic, since a const
  // archive may be read from several threads.
  std::shared_ptr<std::atomic<std::uint64_t>[]> located_;
};

}  // namespace quorvel::comparison::zip
