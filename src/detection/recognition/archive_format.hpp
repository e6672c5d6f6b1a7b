#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/errors/app_error.hpp"

namespace quorvel::detection {

enum class ArchiveFormat : std::uint8_t {
  Zip,
  Tar,
  TarGz,
  TarBz2,
  TarXz,
  TarZst,
  Gzip,
  Bzip2,
  Xz,
  Zstd,
  SevenZip,
  Rar,
};

// The refusal of a file no archive format applies to.
inline constexpr std::string_view unsupported_archive_message =
    "Supported archives are ZIP/ZIPX and ZIP-based packages, 7z, RAR, TAR, GZ, BZ2, XZ, Zstandard, and compressed "
    "TAR variants";

// The archive format of a file by its leading bytes (looking into compressed streams for a TAR
// header, and into self-extracting files for an embedded archive), then by its name. Fails with
// the I/O error of the file, or with the unsupported-archive message.
std::expected<ArchiveFormat, errors::AppError> archive_format(const std::filesystem::path& path);

// archive_format with every failure taken as "no archive".
std::optional<ArchiveFormat> detect_archive_format(const std::filesystem::path& path);

// Whether the first (at most 512) bytes carry an archive or compressed-stream signature; an
// unreadable file carries none. Never decompresses.
bool has_leading_archive_signature(const std::filesystem::path& path);

// The format a file name alone gives; the caller lower-cases its ASCII letters first.
std::optional<ArchiveFormat> format_from_name(std::string_view lower_name);

// Whether a lower-cased name is a numbered volume of a split 7z archive ("set.7z.001").
bool is_numbered_suffix(std::string_view lower_name);

}  // namespace quorvel::detection
