#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace quorvel::file_io {

// A regular file's bytes mapped for reading, up to the size it had when mapped: the page cache's
// own pages, with no fresh memory to zero and no copy. A file cut short while mapped would end the
// process at the first read past its new end; instead, the rest of the mapping reads as zeros from
// then on and `cut_short` tells so, for the owner to report that the file changed. While mappings
// live, the process handles SIGBUS: a fault outside them gets the handling there was before.
class MappedFile {
 public:
  // The first `size` bytes of the open file `fd` (which may be closed afterwards); none when the
  // system does not map it (an empty file, or one on a file system that cannot).
  static std::shared_ptr<const MappedFile> map(int fd, std::uint64_t size) noexcept;

  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view bytes() const noexcept { return {static_cast<const char*>(start_), size_}; }
  // Whether a read met the end of a file cut short: the bytes read since are zeros, not the file's.
  bool cut_short() const noexcept;

 private:
  MappedFile(void* start, std::size_t size, std::size_t slot) noexcept : start_(start), size_(size), slot_(slot) {}
  // The mapping known to the fault handler, or none (and unmapped) when it cannot be.
  static std::shared_ptr<const MappedFile> registered(void* start, std::size_t length) noexcept;

  void* start_;
  std::size_t size_;
  std::size_t slot_;
};

}  // namespace quorvel::file_io
