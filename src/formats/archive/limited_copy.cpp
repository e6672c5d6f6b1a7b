/*
 * Copies a member from a ByteReader into memory in 8 KiB steps. copy_member drives the loop and
 * LimitedWriter counts what it has accepted, so a refusal stops the copy, while the chunks
 * accepted before stay in the caller's vector.
 */
#include "formats/archive/limited_copy.hpp"

#include <algorithm>
#include <array>

namespace quorvel::comparison::archive {

std::expected<void, errors::IoError> LimitedWriter::write_all(std::string_view bytes) {
  // total_ never exceeds the limit, so the subtraction cannot wrap, as adding the sizes might.
  // With 134,217,727 bytes taken, one more fits and two are refused.
  if (bytes.size() > member_memory_limit - total_)
    return std::unexpected(errors::IoError::of_class(errors::IoClass::Other, std::string(memory_limit_message)));
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  total_ += bytes.size();
  return {};
}

std::expected<std::uint64_t, MemberFailure> copy_member(compression::ByteReader& reader, LimitedWriter& writer) {
  std::array<char, copy_buffer_size> buffer{};
  std::uint64_t copied = 0;
  constexpr std::uint64_t most = member_copy_limit + 1;
  while (copied < most) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), most - copied));
    auto n = reader.read(std::span<char>(buffer.data(), want));
    if (!n) return std::unexpected(MemberFailure{archive_error(n.error()), n.error().condition});
    if (*n == 0) break;
    // A refused write carries no condition, since it says nothing about the archive's data.
    if (auto written = writer.write_all(std::string_view(buffer.data(), *n)); !written)
      return std::unexpected(MemberFailure{archive_error(written.error()), std::nullopt});
    copied += *n;
  }
  if (copied > member_copy_limit)
    return std::unexpected(MemberFailure{errors::AppError::native(std::string(copy_limit_message)), std::nullopt});
  return copied;
}

std::expected<std::uint64_t, errors::AppError> copy_limited(compression::ByteReader& reader, LimitedWriter& writer) {
  auto copied = copy_member(reader, writer);
  if (!copied) return std::unexpected(std::move(copied.error().error));
  return *copied;
}

}  // namespace quorvel::comparison::archive
