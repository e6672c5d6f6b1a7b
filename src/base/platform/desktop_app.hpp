#pragma once

#include <filesystem>
#include <optional>

namespace quorvel::platform {

// Where the desktop app is installed. The desktop app exists only for macOS, so on
// this system it is never found.
std::optional<std::filesystem::path> installed_desktop_app();

// The folder shared with the desktop app (its app-group container). Only macOS grants
// one, so on this system there is none.
std::optional<std::filesystem::path> app_group_container();

}  // namespace quorvel::platform

#include <string>
#include <vector>

namespace quorvel::platform {

// How starting the desktop app with paths to show ended.
struct OpenResult {
  bool started = false;       // false: the app could not be started at all
  bool succeeded = false;     // the opener's own verdict
  std::string error_text;     // why it could not be started, or what the opener said on failure
};

// Starts the desktop app at `app` with the paths to show. There is no such app on this
// system, so nothing is run.
OpenResult open_in_desktop_app(const std::filesystem::path& app, const std::vector<std::filesystem::path>& paths);

}  // namespace quorvel::platform
