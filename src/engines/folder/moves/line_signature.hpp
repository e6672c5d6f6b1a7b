#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::comparison::folder_moves {

// Files with a 0 byte among this many first bytes are not text.
inline constexpr std::size_t text_test_bytes = 8192;

// The hashes of a text's non-blank lines as sorted runs of (hash, how many lines have it).
struct LineSignature {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> runs;
  std::uint64_t lines = 0;

  friend bool operator==(const LineSignature&, const LineSignature&) = default;
};

// The signature of a file's bytes: a leading FE FF or FF FE decodes the rest as UTF-16 (a last
// odd byte ignored); lines end at LF and are trimmed of tab, LF, form feed, CR and space at both
// ends; blank lines are left out. None when a 0 byte lies among the first 8,192 bytes.
std::optional<LineSignature> line_signature_of(std::string_view bytes);

// The signature of the file at a path, read whole; none when it cannot be read, is not a regular
// file, holds more than `limit` bytes, is not text, or `cancelled` answers true first.
std::optional<LineSignature> read_line_signature(const std::string& path, std::uint64_t limit,
                                                 const std::function<bool()>& cancelled);

// The number of lines two signatures share (a line counts as often as the side with fewer of
// it has it), or none as soon as fewer than `needed` can be reached.
std::optional<std::uint64_t> common_lines(const LineSignature& a, const LineSignature& b, std::uint64_t needed);

}  // namespace quorvel::comparison::folder_moves
