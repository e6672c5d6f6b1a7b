/*
 * Works out the archive format of a file from its first bytes, with the file name as a hint and a
 * last resort. archive_format tries signatures at the start, then tells a compressed TAR from a
 * single compressed file, then searches for an archive embedded behind other data, and at last
 * falls back on the name. A signature at the start thus outweighs a misleading extension.
 * has_leading_archive_signature is the cheaper test, with a small read and no use of the name.
 * format_from_name works on the name alone.
 */
#include "detection/recognition/archive_format.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "formats/archive/compression/stream_decoder.hpp"
#include "formats/archive/zip/archive.hpp"
#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/file.hpp"
#include "base/file_io/path_components.hpp"

namespace quorvel::detection {

namespace {

using namespace std::string_view_literals;
using comparison::compression::Compression;
using encodings::is_ascii_digit;

// Bounds the search for embedded archives too: a signature that begins after the first MiB is not
// found.
constexpr std::size_t recognition_read = 1'048'576;
// Has to reach past the TAR mark, which ends at byte 257 + 5 = 262.
constexpr std::size_t signature_probe = 512;
constexpr std::size_t ustar_offset = 257;

constexpr std::string_view seven_zip_signature = "\x37\x7A\xBC\xAF\x27\x1C"sv;
constexpr std::string_view rar14_signature = "\x52\x45\x7E\x5E"sv;
// The sv suffix keeps the zero bytes in the signatures; a plain C string would end at the first
// one. This signature and the next differ from the seventh byte on.
constexpr std::string_view rar15_signature = "Rar!\x1A\x07\x00"sv;
constexpr std::string_view rar5_signature = "Rar!\x1A\x07\x01\x00"sv;
constexpr std::array zip_signatures = {"PK\x03\x04"sv, "PK\x05\x06"sv, "PK\x07\x08"sv};
constexpr std::string_view zip_local_header = "PK\x03\x04"sv;
constexpr std::string_view gzip_signature = "\x1F\x8B"sv;
constexpr std::string_view bzip2_signature = "BZh"sv;
constexpr std::string_view xz_signature = "\xFD\x37\x7A\x58\x5A\x00"sv;
constexpr std::string_view zstd_signature = "\x28\xB5\x2F\xFD"sv;

constexpr std::array zip_family_extensions = {
    ".zip"sv,  ".zipx"sv, ".jar"sv,  ".war"sv,  ".ear"sv,  ".apk"sv,  ".aab"sv,  ".ipa"sv,  ".epub"sv, ".vsix"sv,
    ".nupkg"sv, ".xpi"sv, ".whl"sv,  ".cbz"sv,  ".odt"sv,  ".ott"sv,  ".odp"sv,  ".otp"sv,  ".odg"sv,  ".otg"sv,
    ".ods"sv,  ".ots"sv,  ".docx"sv, ".docm"sv, ".dotx"sv, ".dotm"sv, ".pptx"sv, ".pptm"sv, ".potx"sv, ".potm"sv,
    ".ppsx"sv, ".ppsm"sv, ".xlsx"sv, ".xlsm"sv, ".xltx"sv, ".xltm"sv, ".xlam"sv};

bool has_ustar(std::string_view bytes) {
  // The size test comes first because substr throws when the offset lies past the end. Only five
  // letters are compared, so what follows them, which differs between TAR variants, does not
  // matter.
  return bytes.size() >= ustar_offset + 5 && bytes.substr(ustar_offset, 5) == "ustar";
}

bool starts_with_rar(std::string_view bytes) {
  return bytes.starts_with(rar14_signature) || bytes.starts_with(rar15_signature) || bytes.starts_with(rar5_signature);
}

bool starts_with_zip(std::string_view bytes) {
  return std::ranges::any_of(zip_signatures, [&](std::string_view s) { return bytes.starts_with(s); });
}

// The lower-cased last component, or empty when it is no plain UTF-8 name.
std::string lower_name_of(const std::filesystem::path& path) {
  // Lower case matters because format_from_name compares suffixes exactly. An empty result makes
  // archive_format go by content alone.
  const auto name = file_io::last_component(path);
  if (!name || !encodings::is_valid_utf8(*name)) return {};
  return encodings::ascii_lower(*name);
}

// The compressed-TAR format a compressed stream is, by name or by the TAR probe.
std::expected<ArchiveFormat, errors::AppError> probe_stream(const std::filesystem::path& path,
                                                            std::optional<ArchiveFormat> name_format,
                                                            Compression compression, ArchiveFormat tar,
                                                            ArchiveFormat single) {
  // The name spares the probe; only the Zstandard decoder is made first, as its making can fail.
  if (compression != Compression::Zstd && name_format == tar) return tar;
  // For Zstandard this runs even when the name already says TAR, so a failure to make the decoder
  // is returned as an error. For the other formats a name such as a.tgz has returned above,
  // without a look inside the stream.
  auto decoder = comparison::compression::open_decoder(path, compression);
  if (!decoder) return std::unexpected(decoder.error());
  if (name_format == tar) return tar;
  // Reached when the name does not settle it: a gzip stream named data.gz is still reported as
  // TarGz if its content starts like a TAR.
  return comparison::compression::reader_starts_with_tar(**decoder) ? tar : single;
}

// Leaves out the compressed streams, as their signature alone cannot tell a compressed TAR from a
// single file. Input shorter than a signature just fails to match.
std::optional<ArchiveFormat> leading_format_of(std::string_view head) {
  if (head.starts_with(seven_zip_signature)) return ArchiveFormat::SevenZip;
  if (starts_with_rar(head)) return ArchiveFormat::Rar;
  if (starts_with_zip(head)) return ArchiveFormat::Zip;
  if (has_ustar(head)) return ArchiveFormat::Tar;
  return std::nullopt;
}

// The earliest embedded RAR or ZIP signature of a self-extracting file.
std::optional<ArchiveFormat> embedded_format(const std::filesystem::path& path, std::string_view bytes) {
  struct Candidate {
    std::string_view signature;
    ArchiveFormat format;
  };
  const std::array candidates = {Candidate{rar15_signature, ArchiveFormat::Rar},
                                 Candidate{rar5_signature, ArchiveFormat::Rar},
                                 Candidate{zip_local_header, ArchiveFormat::Zip}};
  // npos is the largest value, so a signature that is not found never passes the test at < best.
  // With RAR at 4000 and ZIP at 9000, RAR wins.
  std::size_t best = std::string_view::npos;
  std::optional<ArchiveFormat> format;
  for (const Candidate& candidate : candidates) {
    const std::size_t at = bytes.find(candidate.signature);
    if (at < best) {
      best = at;
      format = candidate.format;
    }
  }
  // Four bytes can turn up by chance in a program, so a ZIP hit counts only if the file opens as a
  // ZIP archive. A RAR hit is accepted on its longer signature.
  if (format == ArchiveFormat::Zip && !comparison::zip::Archive::open(path)) return std::nullopt;
  return format;
}

}  // namespace

std::expected<ArchiveFormat, errors::AppError> archive_format(const std::filesystem::path& path) {
  const std::string name = lower_name_of(path);
  const std::optional<ArchiveFormat> name_format = format_from_name(name);

  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(errors::AppError::io(file.error()));
  std::string bytes(recognition_read, '\0');
  auto n = file->read_some(bytes);
  if (!n) return std::unexpected(errors::AppError::io(n.error()));
  // Cuts the buffer to what was read, so that the zero filling of a short file is not searched.
  bytes.resize(*n);

  if (bytes.size() >= 2) {
    if (auto format = leading_format_of(bytes)) return *format;
    if (bytes.starts_with(gzip_signature))
      return probe_stream(path, name_format, Compression::Gzip, ArchiveFormat::TarGz, ArchiveFormat::Gzip);
    if (bytes.starts_with(bzip2_signature))
      return probe_stream(path, name_format, Compression::Bzip2, ArchiveFormat::TarBz2, ArchiveFormat::Bzip2);
    if (bytes.starts_with(xz_signature))
      return probe_stream(path, name_format, Compression::Xz, ArchiveFormat::TarXz, ArchiveFormat::Xz);
    if (bytes.starts_with(zstd_signature))
      return probe_stream(path, name_format, Compression::Zstd, ArchiveFormat::TarZst, ArchiveFormat::Zstd);
  }

  // An extension is empty when the name has no dot, ends in one, or is not valid UTF-8; such files
  // are searched for an embedded archive as well.
  const std::size_t dot = name.rfind('.');
  const std::string_view extension = dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot + 1);
  // A name that says ZIP or RAR without a matching start may have other data in front, as
  // self-extracting files do. Other names skip the search.
  if (name_format == ArchiveFormat::Zip || name_format == ArchiveFormat::Rar || extension == "exe" ||
      extension == "sfx" || extension.empty()) {
    if (auto format = embedded_format(path, bytes)) return *format;
  }
  // The content gave no answer, so the name decides: an empty file named a.zip is reported as Zip.
  if (name_format) return *name_format;
  return std::unexpected(errors::AppError::native(std::string(unsupported_archive_message)));
}

// Drops the reason for a failure, so an unreadable file and an unsupported one look the same to
// the caller.
std::optional<ArchiveFormat> detect_archive_format(const std::filesystem::path& path) {
  auto format = archive_format(path);
  if (!format) return std::nullopt;
  return *format;
}

// Failure to open or read counts as no signature. Embedded archives are not searched for, so a
// self-extracting program gives false.
bool has_leading_archive_signature(const std::filesystem::path& path) {
  auto file = file_io::File::open_read(path);
  if (!file) return false;
  std::array<char, signature_probe> buffer{};
  auto n = file->read_some(buffer);
  if (!n) return false;
  const std::string_view head(buffer.data(), *n);
  return leading_format_of(head) || head.starts_with(gzip_signature) || head.starts_with(bzip2_signature) ||
         head.starts_with(xz_signature) || head.starts_with(zstd_signature);
}

// Expects a lower-case name. The compressed TAR suffixes must be tested before the plain ones, or
// a.tar.gz would end at .gz and be taken for a single gzip file.
std::optional<ArchiveFormat> format_from_name(std::string_view name) {
  auto ends = [&](std::initializer_list<std::string_view> suffixes) {
    return std::ranges::any_of(suffixes, [&](std::string_view s) { return name.ends_with(s); });
  };
  if (ends({".tar.gz", ".tgz"})) return ArchiveFormat::TarGz;
  if (ends({".tar.bz2", ".tbz2", ".tbz"})) return ArchiveFormat::TarBz2;
  if (ends({".tar.xz", ".txz"})) return ArchiveFormat::TarXz;
  if (ends({".tar.zst", ".tar.zstd", ".tzst"})) return ArchiveFormat::TarZst;
  if (ends({".7z"}) || is_numbered_suffix(name)) return ArchiveFormat::SevenZip;
  if (ends({".rar"})) return ArchiveFormat::Rar;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot + 1);
    // Matches RAR volume names from .r00 to .r99 and .s00 to .s99.
    if (extension.size() == 3 && (extension[0] == 'r' || extension[0] == 's') && is_ascii_digit(extension[1]) &&
        is_ascii_digit(extension[2]))
      return ArchiveFormat::Rar;
  }
  if (std::ranges::any_of(zip_family_extensions, [&](std::string_view s) { return name.ends_with(s); }))
    return ArchiveFormat::Zip;
  if (ends({".tar"})) return ArchiveFormat::Tar;
  if (ends({".gz"})) return ArchiveFormat::Gzip;
  if (ends({".bz2"})) return ArchiveFormat::Bzip2;
  if (ends({".xz"})) return ArchiveFormat::Xz;
  if (ends({".zst", ".zstd"})) return ArchiveFormat::Zstd;
  return std::nullopt;
}

// Recognizes the parts of a split 7z archive: in backup.7z.001 the rest is 001, all digits. The
// test for an empty rest is needed because all_of is true for no characters, which would let a.7z.
// through.
bool is_numbered_suffix(std::string_view name) {
  const std::size_t at = name.rfind(".7z.");
  if (at == std::string_view::npos) return false;
  const std::string_view rest = name.substr(at + 4);
  return !rest.empty() && std::ranges::all_of(rest, is_ascii_digit);
}

}  // namespace quorvel::detection
