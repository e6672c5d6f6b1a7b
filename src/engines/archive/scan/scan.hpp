#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/archive/scan/entry_table.hpp"
#include "formats/archive/compression/stream_decoder.hpp"
#include "formats/archive/zip/archive.hpp"
#include "detection/recognition/archive_format.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::archive {

// Every member of the archive read once into its facts and digest, within the safety limits,
// with the warnings about the archive (repeated names, members and links that point outside it).
// Nothing is written anywhere. Runs wholly on the calling thread.
std::expected<ScanResult, errors::AppError> scan(const std::filesystem::path& path, std::optional<std::string_view> password,
                                                 const CancelCheck& cancelled, const ScanLimits& limits = {});

// The scanner of the archive's format, without the warnings about names that point outside.
std::expected<ScanResult, errors::AppError> scan_unguarded(const std::filesystem::path& path,
                                                           std::optional<std::string_view> password,
                                                           const CancelCheck& cancelled, const ScanLimits& limits = {});

// The ZIP branch.
std::expected<ScanResult, errors::AppError> scan_zip(const std::filesystem::path& path, std::optional<std::string_view> password,
                                                     const CancelCheck& cancelled, const ScanLimits& limits = {});

// The end of central directory record's count and the directory's bytes, read again from the
// file; none when they cannot be found. An I/O failure fails.
struct CentralDirectory {
  std::uint64_t recorded = 0;  // 0xFFFF: ZIP64, no check
  std::string bytes;
};
std::expected<std::optional<CentralDirectory>, errors::AppError> zip_central_directory(const std::filesystem::path& path);

// Each name the directory holds more than once, in byte order, with the descriptions
// ("crc32:size") of all its occurrences but the last, joined by ",".
std::vector<std::pair<std::string, std::string>> zip_repeated_names(std::string_view directory);

// Fails when two members' stored bytes overlap.
std::expected<void, errors::AppError> refuse_overlapping_zip_members(const zip::Archive& archive);

// TAR members from the stream: plain TAR and TAR in xz.
std::expected<ScanResult, errors::AppError> scan_tar(compression::ByteReader& stream, const CancelCheck& cancelled,
                                                     const ScanLimits& limits = {});
// The same for TAR in gzip, bzip2 or Zstandard, which tolerate bytes after their last whole stream.
std::expected<ScanResult, errors::AppError> scan_tar_checked(compression::ByteReader& stream, const CancelCheck& cancelled,
                                                             const std::filesystem::path& path,
                                                             compression::Compression format, const ScanLimits& limits = {});
// A single compressed file: one member named after the file.
std::expected<ScanResult, errors::AppError> scan_single(const std::filesystem::path& path, compression::ByteReader& stream,
                                                        const CancelCheck& cancelled, const ScanLimits& limits = {});
// Whether the file begins with at least one whole stream of the format and whatever follows its
// whole streams does not begin with the format's signature.
bool streams_whole_before_trailing_bytes(const std::filesystem::path& path, compression::Compression format,
                                         const CancelCheck& cancelled);

}  // namespace quorvel::comparison::archive
