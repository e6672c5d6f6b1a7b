/*
 * Scans TAR archives and single compressed files into a table of entries, reading from a byte
 * stream that may be a decoder. `scan_tar` and `scan_tar_checked` share `scan_tar_stream`: it
 * reads the members up to the TAR end, then drains the rest of the stream. When that drain fails,
 * the checked form reads the file again to see whether whole compressed streams are merely
 * followed by other bytes. `scan_single` enters the whole stream as one file named after the path.
 */
#include <array>
#include <string_view>

#include "formats/archive/member_names.hpp"
#include "formats/archive/plain_reason.hpp"
#include "engines/archive/scan/member_hasher.hpp"
#include "engines/archive/scan/scan.hpp"
#include "formats/archive/single_entry_name.hpp"
#include "formats/archive/compression/byte_readers.hpp"
#include "formats/archive/tar/reader.hpp"
#include "base/encodings/utf8.hpp"
#include "base/errors/cancelled_error.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::archive {

namespace {

using compression::Compression;

constexpr std::size_t rest_read_bytes = 65'536;
constexpr std::size_t check_buffer_bytes = 8'192;

// Lets the hasher read the reader's current member as a stream. It holds only a reference, so it
// must be used up before `next` is called again.
class TarDataReader final : public compression::ByteReader {
 public:
  explicit TarDataReader(tar::Reader& reader) : reader_(reader) {}
  std::expected<std::size_t, compression::ReadError> read(std::span<char> buffer) override { return reader_.read(buffer); }

 private:
  tar::Reader& reader_;
};

// The members up to the TAR end; the stream is left just after the end-of-archive header.
std::expected<ScanResult, errors::AppError> read_members(compression::ByteReader& stream, const CancelCheck& cancelled,
                                                         const ScanLimits& limits) {
  tar::Reader reader(stream);
  ScanResult result;
  MemberHasher hasher;
  // Files go into the table before their digests are known, so `complete` has to run before the
  // result is returned.
  HashedTable table(result, hasher);
  std::uint64_t records = 0;
  std::uint64_t total = 0;
  for (;;) {
    auto next = reader.next();
    if (next && !*next) {
      table.complete();
      return result;
    }
    // Counted before the error is looked at, so cancellation and the entry limit take precedence
    // over a bad header. With a limit of 2, the third record is refused either way.
    ++records;
    if (cancelled()) return std::unexpected(errors::cancelled_error());
    if (records > limits.entries) return std::unexpected(limit_error(too_many_entries_message));
    if (!next) return std::unexpected(archive_error(next.error()));
    const tar::Entry& entry = **next;
    auto path = validated_name_split(encodings::lossy_utf8(entry.path), false);
    if (!path) return std::unexpected(path.error());
    if (entry.is_directory()) {
      table.insert(*path, directory_entry(), std::nullopt);
      continue;
    }
    if (entry.is_link()) {
      ArchiveEntry link{std::string(kind_symlink), {}, {}, {}, {}, false};
      if (entry.link_name) link.target = encodings::lossy_utf8(*entry.link_name);
      table.insert(*path, std::move(link), std::nullopt);
      continue;
    }
    TarDataReader member(reader);
    auto hashed = hash_member_into(hasher, member, entry.size, total, cancelled, limits);
    if (!hashed) return std::unexpected(std::move(hashed.error().error));
    ArchiveEntry file = file_entry_hashed_later(entry.size);
    // Drops the file type and keeps the permission bits: 0100644 becomes 0644.
    if (entry.mode) file.permissions = *entry.mode & 07777;
    table.insert(*path, std::move(file), *hashed);
  }
}

// Reads what follows the TAR end to the end of the stream, so that a decoder verifies it.
std::expected<void, compression::ReadError> drain(compression::ByteReader& stream, const CancelCheck& cancelled, bool& stopped) {
  std::vector<char> buffer(rest_read_bytes);
  for (;;) {
    if (cancelled()) {
      // Told apart through the flag, because the empty return would otherwise look like a finished
      // drain.
      stopped = true;
      return {};
    }
    auto got = stream.read(buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return {};
  }
}

// Formats not listed give an empty view, on which `streams_whole_before_trailing_bytes` answers
// false at once.
std::string_view signature_of(Compression format) {
  switch (format) {
    case Compression::Gzip: return std::string_view("\x1f\x8b", 2);
    case Compression::Bzip2: return "BZh";
    case Compression::Zstd: return std::string_view("\x28\xb5\x2f\xfd", 4);
    default: return {};
  }
}

std::expected<ScanResult, errors::AppError> scan_tar_stream(compression::ByteReader& stream, const CancelCheck& cancelled,
                                                            const std::filesystem::path* path,
                                                            std::optional<Compression> format, const ScanLimits& limits) {
  auto result = read_members(stream, cancelled, limits);
  if (!result) return result;
  bool stopped = false;
  auto drained = drain(stream, cancelled, stopped);
  // Looked at before `drained`, which holds success when the drain was cut short.
  if (stopped) return std::unexpected(errors::cancelled_error());
  if (drained) return result;
  // The members are all read by now; only what follows them failed. Without a path and format
  // there is nothing to read again, so the failure stands.
  if (path && format) {
    if (streams_whole_before_trailing_bytes(*path, *format, cancelled)) return result;
    // A check stopped by cancellation says nothing about the file.
    if (cancelled()) return std::unexpected(errors::cancelled_error());
  }
  return std::unexpected(archive_error(drained.error()));
}

}  // namespace

std::expected<ScanResult, errors::AppError> scan_tar(compression::ByteReader& stream, const CancelCheck& cancelled,
                                                     const ScanLimits& limits) {
  return scan_tar_stream(stream, cancelled, nullptr, std::nullopt, limits);
}

std::expected<ScanResult, errors::AppError> scan_tar_checked(compression::ByteReader& stream, const CancelCheck& cancelled,
                                                             const std::filesystem::path& path, Compression format,
                                                             const ScanLimits& limits) {
  return scan_tar_stream(stream, cancelled, &path, format, limits);
}

std::expected<ScanResult, errors::AppError> scan_single(const std::filesystem::path& path, compression::ByteReader& stream,
                                                        const CancelCheck& cancelled, const ScanLimits& limits) {
  auto name = validated_name_split(single_entry_name(path), true);
  if (!name) return std::unexpected(name.error());
  std::uint64_t total = 0;
  // `total` starts at zero and counts this one content, so afterwards it is the size to enter.
  auto digest = hash_reader(stream, 0, total, cancelled, limits);
  if (!digest) return std::unexpected(digest.error());
  ScanResult result;
  insert_archive_entry(result.entries, result.warnings, *name, file_entry(std::move(*digest), total));
  return result;
}

// Decodes stream after stream from the start of the file. Two whole gzip streams followed by
// padding give two rounds, then the signature no longer matches and `whole` is true. A file that
// does not begin with the signature gives false, as does a stream that fails.
bool streams_whole_before_trailing_bytes(const std::filesystem::path& path, Compression format, const CancelCheck& cancelled) {
  const std::string_view signature = signature_of(format);
  if (signature.empty()) return false;
  auto file = file_io::File::open_read(path);
  if (!file) return false;
  auto input = std::make_shared<compression::BufferedInput>(std::make_unique<compression::FileReader>(std::move(*file)),
                                                            check_buffer_bytes);
  std::vector<char> buffer(rest_read_bytes);
  bool whole = false;
  for (;;) {
    if (!input->ensure(signature.size())) return false;
    if (!input->available().starts_with(signature)) return whole;
    // `OneStream` ends the decoder after one stream, so the signature is tested again before the
    // next. The input is shared, so the next decoder goes on from there.
    auto decoder = compression::make_decoder(format, input, compression::Extent::OneStream);
    if (!decoder) return false;
    for (;;) {
      if (cancelled()) return false;
      auto got = (*decoder)->read(buffer);
      if (!got) return false;
      if (*got == 0) break;
    }
    whole = true;
  }
}

}  // namespace quorvel::comparison::archive
