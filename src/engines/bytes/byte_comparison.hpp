#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engines/bytes/alignment.hpp"
#include "engines/bytes/byte_limits.hpp"
#include "engines/bytes/file_bytes.hpp"
#include "formats/domain/byte_records.hpp"
#include "formats/domain/comparison_summary.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::bytes {

// The bytes of a whole file a caller has read already (or mapped, `bytes` then empty), and the
// file's identity when it did.
struct ReadContent {
  std::string bytes;
  Identity identity;
  std::shared_ptr<const file_io::MappedFile> mapped;
  std::string_view view() const noexcept { return mapped ? mapped->bytes() : std::string_view(bytes); }
};

struct ByteCompareOptions {
  // Only the first this many ranges are reported; none: all.
  std::optional<std::uint64_t> limit;
  // The lowercase hexadecimal SHA-256 digests of the left and the right file, when known. When
  // not, they are made only for a pair whose comparison may be cached.
  std::optional<std::pair<std::string, std::string>> known_digests;
  ByteLimits limits;
  // Taken over instead of reading a side again while its file keeps the identity given.
  std::optional<ReadContent> left_content;
  std::optional<ReadContent> right_content;
};

// The byte comparison of two files.
struct ByteComparison {
  std::optional<std::uint64_t> limit;
  // The cache key (64 lowercase hexadecimal characters), made of the paths, the files'
  // identities and the options.
  std::string key;
  // The SHA-256 digests of the left and the right file, when they were given or made: a cached
  // comparison is only found again under equal ones.
  std::optional<std::pair<std::string, std::string>> digests;
  std::vector<domain::ByteRange> ranges;
  // At most one sentence on regions compared at the same positions.
  std::vector<std::string> notes;
  // At most one sentence, when the range limit stopped the comparison.
  std::vector<std::string> warnings;
  std::uint64_t left_size = 0;
  std::uint64_t right_size = 0;
  std::uint64_t changed_bytes = 0;
  std::uint64_t inserted_bytes = 0;
  std::uint64_t deleted_bytes = 0;
  // Ranges by kind, counted over all ranges found, reported or not; the range-limit warning.
  domain::ComparisonSummary summary;
  // Rows of the side-by-side view the reported ranges need, and of the whole view.
  std::uint64_t shown_rows = 0;
  std::uint64_t total_rows = 0;
  bool anchors_exhausted = false;
  // False when the range limit stopped the comparison.
  bool complete = true;
};

// The comparison as the result document's byte comparison record: bytes compared at the same
// positions somewhere ("offset") when it has a note, else aligned.
domain::ByteComparisonRecord comparison_record(const ByteComparison& comparison);

// Compares two files byte by byte, or returns the cached comparison of the same two unchanged
// files. Fails when a file cannot be read, or changed while it was compared.
std::expected<ByteComparison, errors::AppError> compare_files(const std::filesystem::path& left,
                                                              const std::filesystem::path& right,
                                                              ByteCompareOptions options);

// The comparison an alignment reports: its first `limit` ranges with their excerpts, its rows,
// warnings, notes and counts.
Read<ByteComparison> summarize(const Alignment& alignment, const FileBytes& left, const FileBytes& right,
                               std::string key, std::optional<std::uint64_t> limit);

// The first 16 bytes of a range at most, in upper-case hexadecimal separated by blanks, and " …"
// after them when the range is longer; empty for no bytes.
Read<std::string> excerpt(const FileBytes& side, std::uint64_t offset, std::uint64_t length);

}  // namespace quorvel::comparison::bytes
