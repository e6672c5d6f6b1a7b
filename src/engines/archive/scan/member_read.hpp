#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/archive/limited_copy.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::archive {

// Reads the member of the archive that the requested name names into the writer: the name is
// normalised, the format decided by content, and the member found by the rules of its format (the
// last of several with the name). Nothing is written to disk; bytes the writer took before a
// failure stay in the caller's vector, which the caller discards.
std::expected<void, errors::AppError> write_entry(const std::filesystem::path& archive, std::string_view requested,
                                                  std::optional<std::string_view> password, LimitedWriter& writer);

// The member's bytes, at most 128 MiB.
std::expected<std::vector<char>, errors::AppError> read_member(const std::filesystem::path& archive,
                                                               std::string_view requested,
                                                               std::optional<std::string_view> password);

}  // namespace quorvel::comparison::archive
