#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "base/errors/io_error.hpp"

namespace quorvel::app_group {

// What must live while a temporary file exists: the caller's cover for it (its removal when the
// process is interrupted), made from the temporary file's path.
using TemporaryCover = std::function<std::shared_ptr<void>(const std::filesystem::path&)>;

// Writes the bytes to ".{name}.{uuid}.partial" beside the target, syncs it and renames it over the
// target, so that the target is old or new whatever happens. The temporary file is removed when
// any step fails. The error's class tells a refused permission apart.
std::expected<void, errors::IoError> write_atomically(const std::filesystem::path& target, std::string_view bytes,
                                                      const TemporaryCover& cover = {});

}  // namespace quorvel::app_group
