#pragma once

#include <filesystem>
#include <optional>

namespace quorvel::app_group {

// The folder shared with the desktop app, or nothing when this tool may not use one.
// Computed once per process; the answer "nothing" is kept too.
const std::optional<std::filesystem::path>& locate();

}  // namespace quorvel::app_group
