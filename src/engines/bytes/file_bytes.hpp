#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <sys/stat.h>

#include "base/errors/app_error.hpp"
#include "base/file_io/file.hpp"
#include "base/file_io/mapped_file.hpp"

namespace quorvel::comparison::bytes {

// A paged file is read in pages of 256 KiB, and keeps the 32 it used last: 8 MiB a side.
inline constexpr std::uint64_t PAGE_BYTES = 262'144;
inline constexpr unsigned PAGE_SHIFT = 18;
inline constexpr std::size_t CACHED_PAGES = 32;

// Why an alignment stopped: asked to, a side that could no longer be read (it changed), or the
// range limit, at the offsets where it was reached (which ends the alignment without an error).
struct Halt {
  enum class Kind : std::uint8_t { Canceled, Changed, Limit };
  Kind kind = Kind::Canceled;
  // The side that changed: "left" or "right".
  std::string_view side;
  std::uint64_t left = 0;
  std::uint64_t right = 0;

  static Halt canceled() noexcept { return Halt{}; }
  static Halt changed(std::string_view side) noexcept { return Halt{Kind::Changed, side, 0, 0}; }
  static Halt limit(std::uint64_t left, std::uint64_t right) noexcept { return Halt{Kind::Limit, {}, left, right}; }
  friend bool operator==(const Halt&, const Halt&) = default;
};

template <typename T>
using Read = std::expected<T, Halt>;

// "Comparison canceled", or "The {side} file changed while it was compared. Compare the files again".
errors::AppError halt_error(const Halt& halt);

// What tells that a file changed: its size and modification time (none when the system gives one
// that is no point in time).
struct Identity {
  std::uint64_t size = 0;
  std::optional<std::pair<std::int64_t, std::int64_t>> time;
  friend bool operator==(const Identity&, const Identity&) = default;
};

// Whether the path is /dev/null, component by component; it stands for an empty file.
bool is_dev_null(const std::filesystem::path& path);

std::expected<Identity, errors::AppError> identity(const std::filesystem::path& path);
// The identity a file's status gives: its size and modification time.
Identity identity_of(const struct stat& status);

// The lowercase hexadecimal SHA-256 digest of the file's content, read in 1 MiB blocks up to the
// size it had when opened.
std::expected<std::string, errors::AppError> file_sha256(const std::filesystem::path& path);

// Bytes of a side that lie next to each other in memory. A page's bytes stay alive as long as a
// view of them does.
struct View {
  std::span<const unsigned char> bytes;
  std::shared_ptr<const std::vector<unsigned char>> keeper;
};

// A file larger than the in-memory limit: read in pages on demand, never beyond the size it had
// when opened. Serves one thread.
class PagedFile {
 public:
  using Page = std::shared_ptr<const std::vector<unsigned char>>;

  PagedFile(std::string_view side, std::uint64_t len, file_io::File file) noexcept
      : side_(side), len_(len), file_(std::move(file)) {}

  std::string_view side() const noexcept { return side_; }
  std::uint64_t len() const noexcept { return len_; }
  // The bytes of page `index` (the last may be short, the one at `len` empty); a page that cannot
  // be read whole stops with the side's changed Halt.
  Read<Page> page(std::uint64_t index) const;
  // Fills `into` with the bytes from `offset` on, keeping no page of them; a file that ends sooner
  // stops with the side's changed Halt. Unlike `page`, it may be called from several threads.
  Read<void> read_at(std::uint64_t offset, std::span<char> into) const;

 private:
  std::string_view side_;
  std::uint64_t len_;
  // Least recently used first.
  mutable std::vector<std::pair<std::uint64_t, Page>> pages_;
  file_io::File file_;
};

// A side held whole: read into memory, or a file's mapping.
struct WholeBytes {
  std::string owned;
  std::shared_ptr<const file_io::MappedFile> mapped;
  std::string_view view() const noexcept { return mapped ? mapped->bytes() : std::string_view(owned); }
};

// The content of one side: the whole file in memory or mapped, or a paged file.
class FileBytes {
 public:
  explicit FileBytes(std::string bytes) : content_(WholeBytes{std::move(bytes), nullptr}) {}
  explicit FileBytes(std::shared_ptr<const file_io::MappedFile> mapped) : content_(WholeBytes{{}, std::move(mapped)}) {}
  explicit FileBytes(PagedFile file) : content_(std::move(file)) {}

  std::uint64_t length() const noexcept;
  bool paged() const noexcept { return std::holds_alternative<PagedFile>(content_); }
  // The whole content, for a file held in memory.
  std::string_view in_memory() const noexcept;
  // Whether a mapped file was cut short while it was read: bytes read past its new end were zeros.
  bool cut_short() const noexcept;

  Read<unsigned char> byte(std::uint64_t offset) const;
  // The bytes from `start` up to `end` (start ≤ end ≤ length): a view of a file in memory, a copy
  // assembled from the pages of a paged one.
  Read<std::string> slice(std::uint64_t start, std::uint64_t end) const;
  // Bytes from `offset` on, at most `most` of them (offset < length, most ≥ 1); for a paged file
  // only up to the end of the offset's page.
  Read<View> view_from(std::uint64_t offset, std::uint64_t most) const;
  // Bytes that end at `end`, at most `most` of them (0 < end ≤ length, most ≥ 1); for a paged file
  // only back to the start of the page of the byte before `end`.
  Read<View> view_before(std::uint64_t end, std::uint64_t most) const;
  // Whether both sides hold the same bytes: compared straight through up to a difference (to the
  // end when they are equal). A paged side is read in blocks of its own, so its pages stay as they
  // were; a long one in four parts at once.
  Read<bool> same_bytes(const FileBytes& other) const;

 private:
  // The same from `start` up to `end`, stopping early once `differs` is set.
  Read<bool> same_range(const FileBytes& other, std::uint64_t start, std::uint64_t end,
                        const std::atomic<bool>* differs) const;

  std::variant<WholeBytes, PagedFile> content_;
};

// The content of the file at `path` for the side named `side` ("left" or "right"): in memory up
// to `in_memory_limit` bytes, else paged. /dev/null is empty. A file read whole that ends before
// the size it had when opened stops with the side's "changed" error.
std::expected<FileBytes, errors::AppError> load(const std::filesystem::path& path, std::string_view side,
                                                std::uint64_t in_memory_limit);

// Reads at most `size` bytes of an open file from where it stands; fewer when it ends sooner.
std::expected<std::string, errors::IoError> read_exactly_up_to(const file_io::File& file, std::uint64_t size);

}  // namespace quorvel::comparison::bytes
