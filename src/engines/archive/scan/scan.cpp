/*
 * Turns an archive path into a table of its members by picking a scanner from the detected format,
 * then adds warnings about names and links that lead outside the archive. The streamed formats are
 * read through a reader opened here, while ZIP, 7z and RAR get the path and the password.
 * ABSOLUTE_NAMES is shared state: scan clears it before the scanner runs and takes its content
 * afterwards, so the warnings depend on that order.
 */
#include "engines/archive/scan/scan.hpp"

#include <algorithm>
#include <utility>

#include "formats/archive/member_names.hpp"
#include "formats/archive/plain_reason.hpp"
#include "engines/archive/scan/rar_scan.hpp"
#include "engines/archive/scan/seven_zip_scan.hpp"
#include "formats/archive/compression/byte_readers.hpp"

namespace quorvel::comparison::archive {

namespace {

using compression::Compression;
using detection::ArchiveFormat;

// Size in bytes of the input buffer under each stream, whether or not a decoder sits on top of it.
constexpr std::size_t scan_buffer_size = 8'192;

// A plain file read through its 8 KiB buffer.
class BufferedReader final : public compression::ByteReader {
 public:
  explicit BufferedReader(std::shared_ptr<compression::BufferedInput> input) : input_(std::move(input)) {}
  // Gives at most what the buffer holds and refills it only when it is empty, so a short count is
  // normal and callers have to loop. With 8,192 bytes held, a request for 10,000 returns 8,192 and
  // the next call refills.
  std::expected<std::size_t, compression::ReadError> read(std::span<char> buffer) override {
    // Returns before the fill, so an empty request causes no I/O and its zero says nothing about
    // the end of the input.
    if (buffer.empty()) return 0;
    if (input_->available().empty())
      if (auto filled = input_->fill(); !filled) return std::unexpected(filled.error());
    const std::string_view held = input_->available();
    // When the fill adds no bytes this is zero, which callers see as the end of the input.
    const std::size_t n = std::min(held.size(), buffer.size());
    std::copy_n(held.data(), n, buffer.data());
    // The view points into the input's own storage, so the bytes are copied out before they are
    // given back.
    input_->consume(n);
    return n;
  }

 private:
  std::shared_ptr<compression::BufferedInput> input_;
};

// Builds the chain of file, buffer and decoder, or file, buffer and plain reader without a
// compression. Ownership moves along the chain, so the caller has to keep only the returned
// reader.
std::expected<std::unique_ptr<compression::ByteReader>, errors::AppError> open_scan_stream(const std::filesystem::path& path,
                                                                                       std::optional<Compression> compression) {
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(errors::AppError::io(file.error()));
  auto source = std::make_unique<compression::FileReader>(std::move(*file));
  auto input = std::make_shared<compression::BufferedInput>(std::move(source), scan_buffer_size);
  if (!compression) return std::make_unique<BufferedReader>(std::move(input));
  auto decoder = compression::make_decoder(*compression, std::move(input));
  // A decoder that cannot be made is reported as an I/O error that keeps only the detail text.
  if (!decoder)
    return std::unexpected(errors::AppError::io(errors::IoError::of_class(errors::IoClass::Other, decoder.error().detail)));
  return std::unique_ptr<compression::ByteReader>(std::move(*decoder));
}

// The checked form dereferences the compression, so it may be asked for only when one is given.
// Plain TAR passes none together with false.
std::expected<ScanResult, errors::AppError> scan_tar_file(const std::filesystem::path& path, std::optional<Compression> compression,
                                                          bool checked, const CancelCheck& cancelled, const ScanLimits& limits) {
  auto stream = open_scan_stream(path, compression);
  if (!stream) return std::unexpected(stream.error());
  if (checked) return scan_tar_checked(**stream, cancelled, path, *compression, limits);
  return scan_tar(**stream, cancelled, limits);
}

// The path goes along with the stream because it names the single member: data.bin.gz gives
// data.bin.
std::expected<ScanResult, errors::AppError> scan_single_file(const std::filesystem::path& path, Compression compression,
                                                             const CancelCheck& cancelled, const ScanLimits& limits) {
  auto stream = open_scan_stream(path, compression);
  if (!stream) return std::unexpected(stream.error());
  return scan_single(path, **stream, cancelled, limits);
}

// The one name to show for the members that point outside the archive, in table order.
void warn_outside_entries(const ScanResult& result, const std::map<std::string, std::string>& absolute,
                          std::vector<warnings::SourceWarning>& out) {
  // These are views into the table and the map of absolute names, so neither may change until the
  // message is built.
  std::vector<std::string_view> names;
  for (const auto& [path, entry] : result.entries) {
    // A recorded absolute name wins, and its recorded spelling is shown in place of the table's
    // path. The else keeps an entry from being listed twice.
    if (auto found = absolute.find(path); found != absolute.end())
      names.push_back(found->second);
    else if (climbs_out(path))
      names.push_back(path);
  }
  // Three names give the first one "and 2 more"; no names give no warning.
  if (names.size() == 1)
    out.push_back(warnings::SourceWarning::plain(
        "Entry " + std::string(names[0]) +
        " points outside the archive, as archives made to overwrite files elsewhere do; it is compared by its name and "
        "never extracted there"));
  else if (names.size() > 1)
    out.push_back(warnings::SourceWarning::plain(
        "Entry " + std::string(names[0]) + " and " + std::to_string(names.size() - 1) +
        " more point outside the archive, as archives made to overwrite files elsewhere do; they are compared by their "
        "names and never extracted there"));
}

// Judges a link by its text alone, joined to the folder that holds it. In dir, the target ../x
// becomes dir/../x and stays inside, while ../../x becomes dir/../../x and climbs out.
void warn_outside_links(const ScanResult& result, std::vector<warnings::SourceWarning>& out) {
  std::vector<std::pair<std::string_view, std::string_view>> links;
  for (const auto& [path, entry] : result.entries) {
    if (entry.kind != kind_symlink || !entry.target) continue;
    const std::string& target = *entry.target;
    const std::size_t slash = path.rfind('/');
    // A link at the top level has an empty folder, so the joined text of a target ../x is /../x.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const bool absolute = !target.empty() && (target[0] == '/' || target[0] == '\\');
    if (absolute || climbs_out(folder + "/" + target)) links.emplace_back(path, target);
  }
  // The target is shown only when there is a single such link.
  if (links.size() == 1)
    out.push_back(warnings::SourceWarning::plain("Link " + std::string(links[0].first) + " points outside the archive, to " +
                                                 std::string(links[0].second) +
                                                 "; it is compared by where it points, which is never read"));
  else if (links.size() > 1)
    out.push_back(warnings::SourceWarning::plain("Link " + std::string(links[0].first) + " and " +
                                                 std::to_string(links.size() - 1) +
                                                 " more point outside the archive; they are compared by where they point, "
                                                 "which is never read"));
}

}  // namespace

// Both a failed detection and a failed scanner are passed on unchanged. The password reaches only
// ZIP, 7z and RAR.
std::expected<ScanResult, errors::AppError> scan_unguarded(const std::filesystem::path& path,
                                                           std::optional<std::string_view> password,
                                                           const CancelCheck& cancelled, const ScanLimits& limits) {
  auto format = detection::archive_format(path);
  if (!format) return std::unexpected(format.error());
  switch (*format) {
    case ArchiveFormat::Zip: return scan_zip(path, password, cancelled, limits);
    case ArchiveFormat::Tar: return scan_tar_file(path, std::nullopt, false, cancelled, limits);
    case ArchiveFormat::TarGz: return scan_tar_file(path, Compression::Gzip, true, cancelled, limits);
    case ArchiveFormat::TarBz2: return scan_tar_file(path, Compression::Bzip2, true, cancelled, limits);
    // TAR in xz takes the unchecked route, so unlike the other compressed TARs it gets no
    // tolerance for bytes after its last stream.
    case ArchiveFormat::TarXz: return scan_tar_file(path, Compression::LzmaAuto, false, cancelled, limits);
    case ArchiveFormat::TarZst: return scan_tar_file(path, Compression::Zstd, true, cancelled, limits);
    case ArchiveFormat::Gzip: return scan_single_file(path, Compression::Gzip, cancelled, limits);
    case ArchiveFormat::Bzip2: return scan_single_file(path, Compression::Bzip2, cancelled, limits);
    case ArchiveFormat::Xz: return scan_single_file(path, Compression::Xz, cancelled, limits);
    case ArchiveFormat::Zstd: return scan_single_file(path, Compression::Zstd, cancelled, limits);
    // The 7z and RAR scanners join here (over open_seven_zip and open_rar_members).
    case ArchiveFormat::SevenZip: return scan_seven_zip(path, password, cancelled, limits);
    case ArchiveFormat::Rar: return scan_rar(path, password, cancelled, limits);
  }
  // Each case returns, so this is reached only by a format value that matches none of them.
  return std::unexpected(
      archive_error(compression::read_error(compression::Condition::UnsupportedMethod, "unsupported archive")));
}

std::expected<ScanResult, errors::AppError> scan(const std::filesystem::path& path, std::optional<std::string_view> password,
                                                 const CancelCheck& cancelled, const ScanLimits& limits) {
  // A failed scan returns before the map is emptied, and scan_unguarded can also be called
  // directly, so names from an earlier archive may still be here. They could match a path of this
  // one.
  ABSOLUTE_NAMES.clear();
  auto result = scan_unguarded(path, password, cancelled, limits);
  if (!result) return result;
  // Takes the names and leaves the shared map empty in one step.
  const std::map<std::string, std::string> absolute = std::exchange(ABSOLUTE_NAMES, {});
  // Entries come before links, and both after the scanner's own warnings; the tests rely on this
  // order.
  warn_outside_entries(*result, absolute, result->warnings);
  warn_outside_links(*result, result->warnings);
  return result;
}

}  // namespace quorvel::comparison::archive
