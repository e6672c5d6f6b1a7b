/*
 * Copies the content of one named archive member into a limited writer, or into a vector of bytes.
 * The requested name is checked first, then the detected format picks the route: ZIP searches its
 * entry list, TAR is walked as a stream in two passes, a singly compressed file answers to one
 * name derived from its path, and 7z and RAR go to writers of their own. Where a name occurs more
 * than once in a ZIP or TAR, the last match is the one copied. Failures come back as error values,
 * exceptions from the format code included.
 */
#include "engines/archive/scan/member_read.hpp"

#include <new>

#include "formats/archive/member_names.hpp"
#include "formats/archive/plain_reason.hpp"
#include "engines/archive/scan/rar_entry_write.hpp"
#include "engines/archive/scan/seven_zip_entry.hpp"
#include "formats/archive/single_entry_name.hpp"
#include "formats/archive/zip_members.hpp"
#include "formats/archive/compression/byte_readers.hpp"
#include "formats/archive/compression/stream_decoder.hpp"
#include "formats/archive/tar/reader.hpp"
#include "formats/archive/zip/archive.hpp"
#include "detection/recognition/archive_format.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::archive {

namespace {

using compression::Compression;
using detection::ArchiveFormat;

constexpr std::size_t reader_buffer_size = 8'192;

std::expected<void, errors::AppError> write_zip_entry(const std::filesystem::path& path, const std::string& requested,
                                                      std::optional<std::string_view> password, LimitedWriter& writer) {
  // Opened once just to report a file that cannot be read as an I/O error; what fails in
  // `zip::Archive::open` is reported as an archive error instead.
  if (auto file = file_io::File::open_read(path); !file) return std::unexpected(errors::AppError::io(file.error()));
  auto archive = zip::Archive::open(path);
  if (!archive) return std::unexpected(archive_error(archive.error()));
  auto encoding = zip_name_encoding(*archive);
  if (!encoding) return std::unexpected(encoding.error());
  if (archive->entries().empty()) return std::unexpected(entry_not_found(requested));

  std::optional<std::size_t> found;
  // The loop does not stop at a match, for two reasons: a later entry of the same name wins (with
  // a.txt, b.txt, a.txt, `found` ends as 2), and an entry that cannot be located or has an invalid
  // name fails the read wherever it stands.
  for (std::size_t i = 0; i < archive->entries().size(); ++i) {
    const zip::Entry& entry = archive->entries()[i];
    if (auto located = archive->locate(i); !located) return std::unexpected(archive_error(located.error()));
    // Folders are skipped only after they have been located, so a broken folder entry still counts
    // as damage.
    if (entry.name.ends_with('/') || entry.name.ends_with('\\')) continue;
    auto name = zip_entry_name(entry.name, *encoding);
    if (!name) return std::unexpected(name.error());
    auto normalised = validated_name_split(*name, entry.host_system() != zip::host_unix);
    if (!normalised) return std::unexpected(normalised.error());
    // Compared after normalising, so the request has to be in the same normalised form, not as the
    // archive spells it.
    if (*normalised == requested) found = i;
  }
  if (!found) return std::unexpected(entry_not_found(requested));

  const zip::Entry& entry = archive->entries()[*found];
  auto opened = open_zip_entry(*archive, *found, password, entry.encrypted());
  if (!opened) return std::unexpected(opened.error());
  auto reader = zip_member_reader(std::move(*opened), entry);
  if (!reader) return std::unexpected(reader.error());
  auto copied = copy_member(**reader, writer);
  if (!copied) return std::unexpected(zip_stream_error(copied.error(), entry.encrypted(), password.has_value()));
  return {};
}

// The file on an 8 KiB buffer, through the decoder of its compression when it has one.
std::expected<std::unique_ptr<compression::ByteReader>, errors::AppError> open_stream(const std::filesystem::path& path,
                                                                                       std::optional<Compression> compression) {
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(errors::AppError::io(file.error()));
  auto source = std::make_unique<compression::FileReader>(std::move(*file));
  // An uncompressed TAR is read straight from the file; the 8 KiB buffer serves only the decoders.
  if (!compression) return source;
  auto input = std::make_shared<compression::BufferedInput>(std::move(source), reader_buffer_size);
  auto decoder = compression::make_decoder(*compression, std::move(input));
  // A decoder that cannot be set up is reported as an I/O error carrying the decoder's detail,
  // unlike damage met later while reading.
  if (!decoder) return std::unexpected(errors::AppError::io(errors::IoError::of_class(errors::IoClass::Other, decoder.error().detail)));
  return std::unique_ptr<compression::ByteReader>(std::move(*decoder));
}

// The data of the TAR reader's current member, as a reader.
class TarMemberReader final : public compression::ByteReader {
 public:
  // The reader is borrowed and must outlive this object. Reads follow its position, so this is
  // good only until `next` is called again.
  explicit TarMemberReader(tar::Reader& reader) : reader_(reader) {}
  std::expected<std::size_t, compression::ReadError> read(std::span<char> buffer) override { return reader_.read(buffer); }

 private:
  tar::Reader& reader_;
};

// Walks the TAR stream and counts the members named `requested`; with `stop_at`, copies the
// member at which the count reaches it and stops.
std::expected<std::uint64_t, errors::AppError> walk_tar(const std::filesystem::path& path, std::optional<Compression> compression,
                                                        const std::string& requested, std::optional<std::uint64_t> stop_at,
                                                        LimitedWriter& writer) {
  auto stream = open_stream(path, compression);
  if (!stream) return std::unexpected(stream.error());
  // Reads from `stream`, which is declared before it and so is destroyed after it.
  tar::Reader reader(**stream);
  std::uint64_t matches = 0;
  for (;;) {
    auto entry = reader.next();
    if (!entry) return std::unexpected(archive_error(entry.error()));
    if (!*entry) return matches;
    // Links and directories are not counted, even under the requested name, so the count covers
    // only members with content to copy.
    if ((*entry)->is_link() || (*entry)->is_directory()) continue;
    auto name = validated_name_split(encodings::lossy_utf8((*entry)->path), false);
    // Checked before the comparison, so an invalid name on an unrelated member fails the walk as
    // well.
    if (!name) return std::unexpected(name.error());
    if (*name != requested) continue;
    ++matches;
    // If the first pass counted 3 matches, the second skips two and copies the third, then leaves
    // the rest of the stream unread.
    if (stop_at && matches == *stop_at) {
      TarMemberReader member(reader);
      auto copied = copy_limited(member, writer);
      if (!copied) return std::unexpected(copied.error());
      return matches;
    }
  }
}

std::expected<void, errors::AppError> write_tar_entry(const std::filesystem::path& path, std::optional<Compression> compression,
                                                      const std::string& requested, LimitedWriter& writer) {
  // The first pass reads the whole stream, so damage after the member still fails the read.
  auto total = walk_tar(path, compression, requested, std::nullopt, writer);
  if (!total) return std::unexpected(total.error());
  // A stream shows which match is the last only at its end, hence the count first. Nothing has
  // reached the writer by now, so a missing name leaves it untouched.
  if (*total == 0) return std::unexpected(entry_not_found(requested));
  auto copied = walk_tar(path, compression, requested, *total, writer);
  if (!copied) return std::unexpected(copied.error());
  // The second pass opens the file anew, so a file changed in between can hold fewer matches; in
  // that case nothing was copied.
  if (*copied < *total) return std::unexpected(entry_not_found(requested));
  return {};
}

std::expected<void, errors::AppError> write_single_entry(const std::filesystem::path& path, Compression compression,
                                                         const std::string& requested, LimitedWriter& writer) {
  // Compared before the file is opened, so a wrong name is reported as not found even when the
  // file cannot be read.
  if (requested != single_entry_name(path)) return std::unexpected(entry_not_found(requested));
  auto stream = open_stream(path, compression);
  if (!stream) return std::unexpected(stream.error());
  auto copied = copy_limited(**stream, writer);
  if (!copied) return std::unexpected(copied.error());
  return {};
}

std::expected<void, errors::AppError> write_by_format(const std::filesystem::path& path, const std::string& requested,
                                                      std::optional<std::string_view> password, LimitedWriter& writer) {
  auto format = detection::archive_format(path);
  if (!format) return std::unexpected(format.error());
  // Only ZIP, 7z and RAR are given the password; for the other formats one that was supplied has
  // no effect.
  switch (*format) {
    case ArchiveFormat::Zip: return write_zip_entry(path, requested, password, writer);
    case ArchiveFormat::Tar: return write_tar_entry(path, std::nullopt, requested, writer);
    case ArchiveFormat::TarGz: return write_tar_entry(path, Compression::Gzip, requested, writer);
    case ArchiveFormat::TarBz2: return write_tar_entry(path, Compression::Bzip2, requested, writer);
    case ArchiveFormat::TarXz: return write_tar_entry(path, Compression::LzmaAuto, requested, writer);
    case ArchiveFormat::TarZst: return write_tar_entry(path, Compression::Zstd, requested, writer);
    case ArchiveFormat::Gzip: return write_single_entry(path, Compression::Gzip, requested, writer);
    case ArchiveFormat::Bzip2: return write_single_entry(path, Compression::Bzip2, requested, writer);
    case ArchiveFormat::Xz: return write_single_entry(path, Compression::Xz, requested, writer);
    case ArchiveFormat::Zstd: return write_single_entry(path, Compression::Zstd, requested, writer);
    case ArchiveFormat::SevenZip: return write_seven_zip_entry(path, requested, password, writer);
    case ArchiveFormat::Rar: return write_rar_entry(path, requested, password, writer);
  }
  // Reached only by a value without a case. The switch has no default, so compilers that check
  // enum switches can point out a newly added format.
  return std::unexpected(archive_error(compression::read_error(compression::Condition::UnsupportedMethod, "unsupported archive")));
}

}  // namespace

// An error can come after part of the member has been written, since content is copied as it is
// decoded. A caller has to discard what the writer received when this fails.
std::expected<void, errors::AppError> write_entry(const std::filesystem::path& archive, std::string_view requested,
                                                  std::optional<std::string_view> password, LimitedWriter& writer) {
  auto name = requested_member(requested);
  if (!name) return std::unexpected(name.error());
  try {
    return write_by_format(archive, *name, password, writer);
  } catch (...) {
    // A reader that fails in a way it does not report (running out of memory included) met
    // input it could not make sense of.
    return std::unexpected(archive_error("the archive is damaged"));
  }
}

// On failure the vector is dropped with whatever was copied so far, so the caller gets the whole
// member or an error.
std::expected<std::vector<char>, errors::AppError> read_member(const std::filesystem::path& archive, std::string_view requested,
                                                               std::optional<std::string_view> password) {
  std::vector<char> bytes;
  LimitedWriter writer(bytes);
  if (auto written = write_entry(archive, requested, password, writer); !written) return std::unexpected(written.error());
  return bytes;
}

}  // namespace quorvel::comparison::archive
