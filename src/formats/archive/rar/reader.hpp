#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <deque>
#include <vector>

namespace quorvel::comparison::rar {

// Why a RAR archive could not be read; callers decide by the kind. `entry` names the member a
// failure happened in, when there is one.
struct Error {
  enum class Kind : std::uint8_t {
    NotRar,            // no RAR signature
    Truncated,         // the file ends inside a header or a member's data
    HeaderDamaged,     // a header that cannot be what it says
    HeaderChecksum,    // a header's CRC does not match
    SizeOverflow,      // a size the archive cannot hold
    LaterVolume,       // the set starts with a continuation volume
    MixedVolumes,      // volumes of different format generations, or a continuation that does not continue
    EntryCutShort,     // a member continues into a volume that is not there
    Checksum,          // a member's content does not match its checksum
    PasswordRequired,  // encrypted, and no password given
    WrongPassword,     // the password does not open it
    Unsupported,       // a compression or encryption this reader does not decode
    Io,                // reading a volume failed
    Stopped,           // a sink or the sink factory stopped the extraction
    Other,
  };
  Kind kind = Kind::Other;
  std::string text;
  std::string entry;

  // The reader's own description: the entry, when there is one, and what went wrong.
  std::string describe() const;
};

enum class Family : std::uint8_t { Rar14, Rar15, Rar5 };

// A RAR 5 redirection record: a link of some kind and where it points, as stored.
struct Redirection {
  std::uint64_t type = 0;  // 1 Unix symbolic link, 2 Windows one, 3 junction, 4 hard link, 5 file copy
  std::string target;
};

struct Encryption {
  std::array<std::uint8_t, 16> salt{};
  std::size_t salt_size = 0;           // RAR 3-4: 8 or 0
  std::array<std::uint8_t, 16> iv{};   // RAR 5
  unsigned log2_count = 0;             // RAR 5
  std::optional<std::array<std::uint8_t, 12>> check;  // RAR 5 password check value and its checksum
  bool mac = false;                    // RAR 5: checksums keyed by the password
};

// A value only some headers have, held apart from the header so that the headers stay small: a
// volume holds every one of them. Copies copy the value.
template <typename T>
class Rare {
 public:
  Rare() = default;
  Rare(const Rare& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Rare(Rare&&) noexcept = default;
  Rare& operator=(const Rare& other) {
    if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
  }
  Rare& operator=(Rare&&) noexcept = default;
  Rare& operator=(T value) {
    value_ = std::make_unique<T>(std::move(value));
    return *this;
  }
  bool has_value() const noexcept { return value_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }

 private:
  std::unique_ptr<T> value_;
};

// One file header as stored in one volume.
struct FileHeader {
  std::string name;            // raw bytes as stored (RAR 3-4 Unicode names decoded to UTF-8)
  std::uint32_t flags = 0;     // RAR 1.5-4 header flags; RAR 5 block header flags
  std::uint64_t file_flags = 0;  // RAR 5 file flags
  std::uint64_t unpacked_size = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t data_offset = 0;
  std::uint8_t method = 0;     // 0 stored, 1-5 compressed (RAR 5 numbering; RAR 1.5-4 bytes 0x30-0x35 mapped)
  std::uint8_t unpack_version = 0;
  bool directory = false;
  bool encrypted = false;
  bool split_before = false;
  bool split_after = false;
  bool solid = false;          // uses the dictionary of the member before
  std::optional<std::uint32_t> crc;
  Rare<std::array<std::uint8_t, 32>> blake2;
  Rare<Redirection> redirection;
  Rare<Encryption> encryption;
  std::uint64_t dictionary = 0;
};

class Volume {
 public:
  // Reads every header of one volume; the password opens encrypted headers.
  static std::expected<Volume, Error> open(const std::filesystem::path& path, std::optional<std::string_view> password);
  // The same over bytes held in memory.
  static std::expected<Volume, Error> open_bytes(std::string bytes, std::optional<std::string_view> password);

  Family family() const noexcept { return family_; }
  bool solid() const noexcept { return solid_; }
  bool headers_encrypted() const noexcept { return headers_encrypted_; }
  bool later_volume() const noexcept { return later_volume_; }
  const std::deque<FileHeader>& files() const noexcept { return files_; }
  const std::filesystem::path& path() const noexcept { return path_; }

  // The volume's bytes when it was opened from memory.
  std::optional<std::string_view> held_bytes() const;
  // Reads stored bytes at an offset; the end of the volume first is Truncated.
  std::expected<void, Error> read_at(std::uint64_t offset, std::span<char> buffer) const;

 private:
  struct Source;
  std::shared_ptr<Source> source_;
  std::filesystem::path path_;
  Family family_ = Family::Rar5;
  bool solid_ = false;
  bool headers_encrypted_ = false;
  bool later_volume_ = false;
  // A growing list of 100,000 headers would hold two copies while it moves, and a margin after.
  std::deque<FileHeader> files_;

  friend class Parser;
};

// One member of a volume set: its first header and where its data lies.
struct Member {
  std::string name;  // raw
  std::uint64_t size = 0;
  bool directory = false;
  bool encrypted = false;
  std::size_t volume = 0;  // of the first header
  std::size_t header = 0;  // index in that volume's files()
  struct Part {
    std::size_t volume = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
  };
  std::vector<Part> parts;
  const FileHeader* first = nullptr;
  const FileHeader* last = nullptr;  // the header holding the whole member's checksum
  std::size_t ordinal = 0;           // its place among the set's entries, links included
};

// The set's members in archive order; links (RAR 5 redirections) are left out.
std::expected<std::vector<Member>, Error> list(const std::vector<Volume>& volumes);
// The members `list` gives, each visited in turn without a list of them all, once the whole set
// has been checked as `list` checks it; a visit's failure ends the walk with it.
using MemberVisitor = std::function<std::expected<void, Error>(const Member&)>;
std::expected<void, Error> for_each_member(const std::vector<Volume>& volumes, const MemberVisitor& visit);

// A member's output; destroyed when the member is done.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual std::expected<void, Error> write(std::span<const char> bytes) = 0;
};
using SinkFactory = std::function<std::expected<std::unique_ptr<Sink>, Error>(const Member&)>;

// Decodes every member in order into the sink the factory gives for it (folders too: they get
// no bytes), checking each member's checksum.
std::expected<void, Error> extract_all(const std::vector<Volume>& volumes, std::optional<std::string_view> password,
                                       const SinkFactory& factory);
// Decodes one member on its own: a member of a non-solid archive, or the first of a solid one.
std::expected<void, Error> extract_one(const std::vector<Volume>& volumes, const Member& member,
                                       std::optional<std::string_view> password, Sink& sink);

// Whether the bytes begin with a RAR signature of any generation.
bool has_signature(std::string_view bytes);

}  // namespace quorvel::comparison::rar
