#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/archive/rar/reader.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::archive {

// The opened volumes of one RAR set, first volume first.
using RarVolumes = std::vector<rar::Volume>;

// Opens every volume of the set the path belongs to, with the password for encrypted headers.
std::expected<RarVolumes, errors::AppError> open_rar(const std::filesystem::path& path, std::optional<std::string_view> password);

// The set and whether its members must be read one at a time: set when the password was refused
// but the archive opens without it and its files can each be decoded on their own.
struct RarMembers {
  RarVolumes volumes;
  bool individually = false;
};
std::expected<RarMembers, errors::AppError> open_rar_members(const std::filesystem::path& path,
                                                             std::optional<std::string_view> password);

// The file entries (folders included, links left out) that can be decoded without any other, in
// archive order; none when the archive does not qualify: several volumes, the oldest format,
// solid, an entry split over volumes, or (RAR 1.5-4) a stored encrypted file.
std::optional<std::vector<rar::Member>> rar_independent_files(const RarVolumes& volumes);

enum class RarPasswordProblem { None, Missing, Wrong };
RarPasswordProblem rar_password_error(const rar::Error& error);

// The error for the user; a password given makes a missing password a refused one.
errors::AppError rar_error(const rar::Error& error, bool password_given);

}  // namespace quorvel::comparison::archive
