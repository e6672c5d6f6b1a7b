#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "formats/archive/plain_reason.hpp"
#include "formats/archive/compression/read_error.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::archive {

inline constexpr std::uint64_t member_memory_limit = 134'217'728;      // 128 MiB
inline constexpr std::uint64_t member_copy_limit = 536'870'912'000;    // 500 GiB
inline constexpr std::size_t copy_buffer_size = 8'192;
inline constexpr std::string_view memory_limit_message =
    "The selected entry is larger than the 128 MiB editor limit; extract it instead";
inline constexpr std::string_view copy_limit_message = "The archive entry exceeds the safe size limit";

// A sink into a caller's byte vector that takes at most 128 MiB in all.
class LimitedWriter {
 public:
  explicit LimitedWriter(std::vector<char>& out) : out_(out) {}
  // Appends all the bytes, or none when the total would pass the limit.
  std::expected<void, errors::IoError> write_all(std::string_view bytes);
  std::uint64_t total() const noexcept { return total_; }

 private:
  std::vector<char>& out_;
  std::uint64_t total_ = 0;
};

// Copies the reader to its end into the writer, 8 KiB at a time and at most 500 GiB; the number of
// bytes copied. A reader failure keeps its condition for zip_stream_error.
std::expected<std::uint64_t, MemberFailure> copy_member(compression::ByteReader& reader, LimitedWriter& writer);
std::expected<std::uint64_t, errors::AppError> copy_limited(compression::ByteReader& reader, LimitedWriter& writer);

}  // namespace quorvel::comparison::archive
