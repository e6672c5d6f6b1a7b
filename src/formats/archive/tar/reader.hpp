#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "formats/archive/compression/read_error.hpp"

namespace quorvel::comparison::tar {

inline constexpr std::size_t block_size = 512;

// One member of a TAR archive, with its long-name and extended-header records applied.
struct Entry {
  std::string path;                      // as stored (bytes)
  std::optional<std::string> link_name;  // of a hard or symbolic link, when it has one
  char type = '0';                       // the type flag; NUL counts as '0'
  std::uint64_t size = 0;                // the content's size (a sparse file's real size)
  std::optional<std::uint32_t> mode;     // none when the field is no number

  bool is_directory() const noexcept { return type == '5'; }
  bool is_link() const noexcept { return type == '1' || type == '2'; }
};

// Reads the members of a TAR stream one after the other: ustar and GNU headers, base-256
// numbers, GNU long names ("L", "K") and sparse files ("S", and the pax forms 0.0, 0.1 and 1.0),
// pax extended headers ("x", and Solaris "X") and pax global headers ("g"), which apply to every
// member after them. Extension records are no members. The archive ends at the first all-zero
// block (or where the stream ends between members).
class Reader {
 public:
  explicit Reader(compression::ByteReader& input) : input_(input) {}

  // The next member, or none at the end of the archive. The rest of the current member's data is
  // skipped first.
  std::expected<std::optional<Entry>, compression::ReadError> next();
  // The current member's content (holes of a sparse file filled with zeros), at most its size.
  std::expected<std::size_t, compression::ReadError> read(std::span<char> buffer);

 private:
  struct Segment {
    std::uint64_t offset;
    std::uint64_t size;
  };
  std::expected<bool, compression::ReadError> read_block(std::span<char, block_size> block, bool at_member_start);
  std::expected<std::string, compression::ReadError> read_extension(std::uint64_t size);
  std::expected<void, compression::ReadError> skip_rest();
  std::expected<std::size_t, compression::ReadError> read_stored(std::span<char> buffer);
  std::expected<void, compression::ReadError> read_sparse_map(std::string_view header, std::uint64_t stored_size);
  struct PaxSparse {
    std::optional<std::string> name;
    std::optional<std::string> map;
    std::optional<std::uint64_t> real_size;
    std::string major;
    std::string minor;
    std::vector<Segment> pairs;
    bool half_pair = false;
    std::expected<void, compression::ReadError> note(std::string_view key, std::string_view value);
    bool sparse() const noexcept;
  };
  std::expected<void, compression::ReadError> pax_sparse_map(const PaxSparse& pax);
  std::expected<void, compression::ReadError> read_data_map();
  std::expected<void, compression::ReadError> check_segments(std::uint64_t real, std::uint64_t stored_size);
  void apply_global(const std::vector<std::pair<std::string, std::string>>& records);

  compression::ByteReader& input_;
  std::string name_;              // the current member's path, for errors
  std::uint64_t stored_left_ = 0; // data bytes of the current member still in the stream
  std::uint64_t padding_ = 0;     // bytes after the data up to the next block
  std::uint64_t logical_left_ = 0;
  std::uint64_t logical_position_ = 0;
  std::vector<Segment> segments_;  // of a sparse member
  std::size_t segment_ = 0;
  bool sparse_ = false;
  bool ended_ = false;
  std::vector<std::pair<std::string, std::string>> global_;  // pax global records in force
};

}  // namespace quorvel::comparison::tar
