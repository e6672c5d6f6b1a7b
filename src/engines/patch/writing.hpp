#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/errors/app_error.hpp"

namespace quorvel::patch {

// The permission bits of a file the patch writes when there is no old file to take them from.
inline constexpr mode_t default_file_bits = 0644;

// Whether a write may replace what stands at the path. A file the patch creates never replaces
// anything: what appeared there since the plan was made stays, and the write fails with EEXIST.
enum class Replacing { allowed, refused };

// Writes the bytes to a temporary sibling ".quorvel-patch-{uuid}" (created exclusively, links not
// followed, given `bits` before it is renamed, removed on failure and on SIGINT or SIGTERM while
// it exists) and renames it to the path. Failures are Io errors.
std::expected<void, errors::AppError> write_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                       mode_t bits = default_file_bits,
                                                       Replacing replacing = Replacing::allowed);

// The bits a written file gets: the old file's when there is one (else 0644), with git's mode
// rule: "100755" makes every readable class executable, "100644" takes every execute bit away.
mode_t mode_bits(const std::optional<std::filesystem::path>& old_file, std::optional<std::string_view> git_mode);

// Sets a written file's bits as mode_bits says; failures are ignored.
void set_mode(const std::filesystem::path& path, const std::optional<std::filesystem::path>& old_file,
              std::optional<std::string_view> git_mode);

}  // namespace quorvel::patch
