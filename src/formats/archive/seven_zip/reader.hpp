#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/errors/io_error.hpp"

namespace quorvel::comparison::seven_zip {

// Why a 7z archive could not be read; callers decide by the kind.
struct Error {
  enum class Kind : std::uint8_t {
    BadSignature,        // not a 7z archive
    UnsupportedVersion,  // `major`.`minor`
    ChecksumMismatch,    // the start header's or the next header's CRC
    Io,                  // `io`
    Other,               // `text` says it
    HeaderDamaged,       // a header section that does not end where it must
    ExternalHeader,
    UnsupportedMethod,   // `text` is the method's name, or "[hex id]" when it has none
    MemoryLimit,
    MissingEntry,
    PasswordRequired,
    WrongPassword,       // `text` describes what failed
  };
  Kind kind = Kind::Other;
  std::string text;
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  errors::IoError io;
};

// A random-access byte source; the archive reads it at any offset.
class Source {
 public:
  virtual ~Source() = default;
  // Fills the buffer from the offset; running out first is an I/O error.
  virtual std::expected<void, errors::IoError> read_exact_at(std::uint64_t offset, std::span<char> buffer) = 0;
};

struct Entry {
  std::string name;  // as stored, UTF-8
  bool directory = false;
  bool anti = false;
  bool has_stream = false;  // false for empty files and folders
  std::uint64_t size = 0;
  std::optional<std::uint32_t> crc;
  std::optional<std::uint32_t> attributes;
  std::optional<std::int64_t> modified_unix_ns;
  std::size_t folder = 0;  // the block holding its data, when it has a stream
};

// Receives one member's data while a block is decoded: (entry index, bytes); an error stops.
using Sink = std::function<std::expected<void, Error>(std::size_t, std::span<const char>)>;

class Archive {
 public:
  // Reads the signature header and the header. The password is the UTF-16LE bytes of the text.
  static std::expected<Archive, Error> open(std::unique_ptr<Source> source, std::uint64_t length,
                                            std::string password_utf16le = {});

  const std::vector<Entry>& entries() const noexcept { return entries_; }
  std::size_t folder_count() const noexcept;
  // The entries of a block in decoding order.
  std::vector<std::size_t> folder_entries(std::size_t folder) const;
  // Decodes one block, handing each member's data to the sink in pieces; a member's size and CRC
  // are checked before the next one starts.
  std::expected<void, Error> decode_folder(std::size_t folder, const Sink& sink);
  // What one block's coders may take; 4 GiB unless lowered.
  void set_memory_limit(std::uint64_t bytes) noexcept { memory_limit_ = bytes; }

  struct Coder {
    std::string id;  // raw method id bytes
    std::uint64_t inputs = 1;
    std::uint64_t outputs = 1;
    std::string properties;
  };
  struct Folder {
    std::vector<Coder> coders;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bind_pairs;  // (in index, out index)
    std::vector<std::uint64_t> packed_streams;                        // in indexes
    std::vector<std::uint64_t> unpack_sizes;                          // one per coder output
    std::optional<std::uint32_t> crc;
    std::uint64_t first_pack = 0;
    std::uint64_t unpack_size() const;
  };
  struct StreamsInfo {
    std::uint64_t pack_position = 0;
    std::vector<std::uint64_t> pack_sizes;
    std::vector<Folder> folders;
    std::vector<std::uint64_t> substream_counts;
    std::vector<std::uint64_t> substream_sizes;
    std::vector<std::optional<std::uint32_t>> substream_crcs;
  };

 private:
  std::expected<std::string, Error> unpack(const StreamsInfo& info, std::size_t folder, std::uint64_t limit) const;
  std::expected<void, Error> decode(const StreamsInfo& info, std::size_t folder,
                                    const std::function<std::expected<void, Error>(std::span<const char>)>& out) const;

  std::shared_ptr<Source> source_;
  std::string password_;
  // Stretched AES keys, shared by the blocks and the header.
  std::shared_ptr<std::map<std::string, std::string>> keys_ = std::make_shared<std::map<std::string, std::string>>();
  std::uint64_t memory_limit_ = 4ull << 30;
  StreamsInfo streams_;
  std::vector<Entry> entries_;
};

}  // namespace quorvel::comparison::seven_zip
