#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/io_error.hpp"

namespace quorvel::file_io {
class File;
}

namespace quorvel::comparison::compound_file {

// Files are read whole up to this size; the rest is left out and `cut` says so.
inline constexpr std::uint64_t stream_file_limit = 536'870'912;

// A stream listed in the directory (directory order, storages not followed).
struct StreamEntry {
  std::string name;  // UTF-8
  std::uint32_t start_sector = 0;
  std::uint64_t size = 0;  // the low 32 bits the directory gives
};

// Why a compound file's streams could not be read: the read failed (`io`), or the bytes are not
// a sound compound file (`reason`, plain lower-case words).
struct StreamFailure {
  std::optional<errors::IoError> io;
  std::string reason;
};

// A compound (OLE) file held in memory for reading its streams: the allocation tables, the mini
// stream and the flat list of streams. Every read is tested against the bytes present, and every
// chain walk is bounded, so a damaged or hostile file cannot loop or balloon.
class StreamFile {
 public:
  // Reads at most `stream_file_limit` bytes of an open file.
  static std::expected<StreamFile, StreamFailure> read(const file_io::File& file);
  static std::expected<StreamFile, std::string> from_bytes(std::string bytes, bool cut = false);

  // The file was longer than `stream_file_limit`.
  bool cut() const noexcept { return cut_; }
  std::size_t sector_size() const noexcept { return sector_size_; }
  const std::vector<StreamEntry>& streams() const noexcept { return streams_; }
  // The first stream of exactly this name.
  const StreamEntry* find(std::string_view name) const;

  // The bytes of the first stream of exactly this name. A large stream whose chain ends early
  // comes back short; a small one whose mini chain ends early, or no such stream, is a failure.
  std::expected<std::string, std::string> stream(std::string_view name) const;
  std::expected<std::string, std::string> stream(const StreamEntry& entry) const;
  // The bytes of a chain of regular sectors, cut to `limit` when given; short when it ends early.
  std::string chain(std::uint32_t start, std::optional<std::uint64_t> limit = std::nullopt) const;
  // Whether a chain the stream's bytes depend on (the directory's, the mini stream's, the mini
  // table's, the stream's own) comes back to a sector it passed: the walks above end there, but
  // a sound file has no such loop.
  bool loops(const StreamEntry& entry) const;

 private:
  std::string data_;
  bool cut_ = false;
  std::size_t sector_size_ = 512;
  std::uint32_t mini_cutoff_ = 4096;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> mini_fat_;
  std::string mini_stream_;
  std::vector<StreamEntry> streams_;
  std::uint32_t directory_start_ = 0;
  std::uint32_t mini_table_start_ = 0;
  std::uint32_t mini_stream_start_ = 0xFFFFFFFE;

  bool chain_loops(std::uint32_t start, const std::vector<std::uint32_t>& table) const;

  std::size_t sectors_held() const noexcept { return data_.size() / sector_size_; }
};

}  // namespace quorvel::comparison::compound_file
