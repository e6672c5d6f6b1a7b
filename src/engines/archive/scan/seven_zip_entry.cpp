/*
 * Copies one member of a 7z archive, found by its name, into a limited writer. A first pass marks
 * and counts the entries whose validated name equals the requested one. The folders are then
 * decoded in turn while the matches are counted again, and only the match that brings the count to
 * the total is written, so of repeated names just one is copied.
 */
#include "engines/archive/scan/seven_zip_entry.hpp"

#include "formats/archive/member_names.hpp"
#include "formats/archive/seven_zip_open.hpp"

namespace quorvel::comparison::archive {

std::expected<void, errors::AppError> write_seven_zip_entry(const std::filesystem::path& path, const std::string& requested,
                                                            std::optional<std::string_view> password, LimitedWriter& writer) {
  auto archive = open_seven_zip(path, password);
  if (!archive) return std::unexpected(seven_zip_error(archive.error(), password.has_value()));
  const auto& entries = archive->entries();
  std::vector<bool> matches(entries.size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].directory || entries[i].anti) continue;
    auto name = validated_name_split(entries[i].name, true);
    // A name that fails validation simply does not match; it does not end the search.
    matches[i] = name && *name == requested;
    total += matches[i] ? 1 : 0;
  }
  if (total == 0) return std::unexpected(entry_not_found(requested));

  std::size_t seen = 0;
  std::optional<std::size_t> target;
  std::optional<errors::AppError> failure;
  std::uint64_t copied = 0;
  // Returned only to break off the decoding. The real cause is kept in failure, which is therefore
  // looked at before the decoder's own result.
  const seven_zip::Error stop{seven_zip::Error::Kind::Other, "stop", 0, 0, {}};
  for (std::size_t folder = 0; folder < archive->folder_count() && !target; ++folder) {
    std::optional<std::size_t> last_member;
    auto decoded = archive->decode_folder(folder, [&](std::size_t index, std::span<const char> bytes) -> std::expected<void, seven_zip::Error> {
      // A member can arrive in several pieces, so it is counted only when the index changes.
      if (last_member != index) {
        // A member's first bytes: count it when it matches.
        last_member = index;
        if (matches[index] && ++seen == total) target = index;
      }
      if (target != index) return {};
      copied += bytes.size();
      // Checked before the write, so the writer never gets bytes past the limit.
      if (copied > member_copy_limit) {
        failure = errors::AppError::native(std::string(copy_limit_message));
        return std::unexpected(stop);
      }
      if (auto written = writer.write_all(std::string_view(bytes.data(), bytes.size())); !written) {
        failure = archive_error(written.error());
        return std::unexpected(stop);
      }
      return {};
    });
    if (failure) return std::unexpected(*failure);
    if (!decoded) return std::unexpected(seven_zip_error(decoded.error(), password.has_value()));
    // Members of zero bytes inside a block are never handed to the sink; count them here.
    if (!target)
      for (std::size_t index : archive->folder_entries(folder))
        if (entries[index].size == 0 && matches[index] && ++seen == total) return {};
  }
  if (target) return {};
  // Entries without a stream are counted last. If the final match is one of them, the copy
  // succeeds with nothing written.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].has_stream && matches[i] && ++seen == total) return {};
  return std::unexpected(entry_not_found(requested));
}

}  // namespace quorvel::comparison::archive
