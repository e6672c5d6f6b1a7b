// Reads and hashes every member of an archive as the archive scan will: ZIP members through their
// member streams, TAR members (plain or compressed) through the TAR reader; prints the number of
// members and the bytes read.
//
//   archive_read_bench ARCHIVE

#include <array>
#include <cstdio>
#include <string>

#include "formats/archive/zip_members.hpp"
#include "formats/archive/compression/byte_readers.hpp"
#include "formats/archive/compression/stream_decoder.hpp"
#include "formats/archive/tar/reader.hpp"
#include "formats/archive/zip/archive.hpp"
#include "detection/recognition/archive_format.hpp"
#include "base/encodings/sha256.hpp"
#include "base/file_io/file.hpp"

namespace {

using namespace quorvel;
using namespace quorvel::comparison;

// Bytes asked for per read, 256 KiB; a read may return fewer, and hash_all counts what actually
// came.
constexpr std::size_t hash_read = 262'144;

// One instance, owned by main, is passed by reference through the readers. Bytes grow with each
// read but members only once a member has been read to its end, so a member that fails midway
// leaves its bytes counted and itself not.
struct Totals {
  std::uint64_t members = 0;
  std::uint64_t bytes = 0;
};

bool hash_all(compression::ByteReader& reader, Totals& totals) {
  // Static keeps 256 KiB off the stack and lets all members share one buffer, so two hash_all
  // calls must not run at the same time.
  static std::array<char, hash_read> buffer;
  encodings::Sha256 digest;
  for (;;) {
    auto n = reader.read(buffer);
    if (!n) {
      std::fprintf(stderr, "read failed: %s\n", n.error().detail.c_str());
      return false;
    }
    // A read of zero bytes is the end of the member; an empty member ends here at once and still
    // counts.
    if (*n == 0) break;
    digest.update(std::string_view(buffer.data(), *n));
    totals.bytes += *n;
  }
  (void)encodings::hex(digest.finish());
  ++totals.members;
  return true;
}

int read_zip(const char* path, Totals& totals) {
  auto archive = zip::Archive::open(path);
  if (!archive) return 1;
  for (std::size_t i = 0; i < archive->entries().size(); ++i) {
    const zip::Entry& entry = archive->entries()[i];
    // A ZIP directory is an entry whose name ends in a slash; it has no data to hash and is not
    // counted.
    if (entry.name.ends_with('/')) continue;
    auto opened = archive::open_zip_entry(*archive, i, std::nullopt, entry.encrypted());
    if (!opened) return 1;
    auto reader = archive::zip_member_reader(std::move(*opened), entry);
    if (!reader || !hash_all(**reader, totals)) return 1;
  }
  return 0;
}

// Lets hash_all read TAR data through the same interface as a ZIP member. It holds only a
// reference, so what it reads is whichever entry the reader's last next() moved to.
class TarData final : public compression::ByteReader {
 public:
  explicit TarData(tar::Reader& reader) : reader_(reader) {}
  std::expected<std::size_t, compression::ReadError> read(std::span<char> buffer) override { return reader_.read(buffer); }

 private:
  tar::Reader& reader_;
};

int read_tar(const char* path, std::optional<compression::Compression> compression, Totals& totals) {
  auto file = file_io::File::open_read(path);
  if (!file) return 1;
  std::unique_ptr<compression::ByteReader> stream = std::make_unique<compression::FileReader>(std::move(*file));
  if (compression) {
    // The file reader moves into the buffered input and that into the decoder, which then takes
    // its place in stream; the TAR reader below gets plain TAR bytes either way.
    auto input = std::make_shared<compression::BufferedInput>(std::move(stream), 262'144);
    auto decoder = compression::make_decoder(*compression, std::move(input));
    if (!decoder) return 1;
    stream = std::move(*decoder);
  }
  tar::Reader reader(*stream);
  for (;;) {
    auto entry = reader.next();
    if (!entry) {
      std::fprintf(stderr, "TAR failed: %s\n", entry.error().detail.c_str());
      return 1;
    }
    // Two levels: a failed result is an error, handled above, while a successful but empty one is
    // the end of the archive.
    if (!*entry) return 0;
    if ((*entry)->is_link() || (*entry)->is_directory()) continue;
    TarData data(reader);
    if (!hash_all(data, totals)) return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: archive_read_bench ARCHIVE\n");
    return 2;
  }
  using detection::ArchiveFormat;
  using compression::Compression;
  auto format = detection::archive_format(argv[1]);
  if (!format) return 2;
  Totals totals;
  // Stays 1 for a recognised format that the switch has no case for.
  int status = 1;
  switch (*format) {
    case ArchiveFormat::Zip: status = read_zip(argv[1], totals); break;
    case ArchiveFormat::Tar: status = read_tar(argv[1], std::nullopt, totals); break;
    case ArchiveFormat::TarGz: status = read_tar(argv[1], Compression::Gzip, totals); break;
    case ArchiveFormat::TarBz2: status = read_tar(argv[1], Compression::Bzip2, totals); break;
    case ArchiveFormat::TarXz: status = read_tar(argv[1], Compression::Xz, totals); break;
    case ArchiveFormat::TarZst: status = read_tar(argv[1], Compression::Zstd, totals); break;
    default: break;
  }
  // Printed after a failure too, so the totals are complete only when the exit status is 0.
  std::printf("%llu members, %llu bytes\n", static_cast<unsigned long long>(totals.members),
              static_cast<unsigned long long>(totals.bytes));
  return status;
}
