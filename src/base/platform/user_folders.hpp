#pragma once

#include <filesystem>
#include <optional>

namespace quorvel::platform {

// The per-user folders the desktop platform calls Application Support and Caches, in the forms
// Linux users expect: data in ${XDG_DATA_HOME:-$HOME/.local/share}, caches in
// ${XDG_CACHE_HOME:-$HOME/.cache}. Relative values do not count; with neither variable giving an
// absolute path there is no such folder.
enum class UserFolder { data, cache };

// The app's own folder inside it ("com.ostrane.quorvel"), created by nobody here.
std::optional<std::filesystem::path> app_folder(UserFolder kind);

}  // namespace quorvel::platform
