/*
 * Reads the whole RAR member into memory before handing it to the writer in one call, so a member
 * that fails to decode leaves the writer untouched, while a refusal by the writer becomes an
 * archive error.
 */
#include "engines/archive/scan/rar_entry_write.hpp"

#include "formats/archive/plain_reason.hpp"
#include "formats/archive/rar_entry.hpp"

namespace quorvel::comparison::archive {

std::expected<void, errors::AppError> write_rar_entry(const std::filesystem::path& path, const std::string& requested,
                                                      std::optional<std::string_view> password, LimitedWriter& writer) {
  auto bytes = read_rar_entry(path, requested, password);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto written = writer.write_all(std::string_view(bytes->data(), bytes->size())); !written)
    return std::unexpected(archive_error(written.error()));
  return {};
}

}  // namespace quorvel::comparison::archive
