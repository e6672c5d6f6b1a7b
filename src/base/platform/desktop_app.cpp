/*
 * Gives the answers for a system without the desktop app: no install path, no shared folder, and a
 * refusal to open anything, whatever paths are passed.
 */
#include "base/platform/desktop_app.hpp"

namespace quorvel::platform {

std::optional<std::filesystem::path> installed_desktop_app() { return std::nullopt; }

std::optional<std::filesystem::path> app_group_container() { return std::nullopt; }

}  // namespace quorvel::platform

namespace quorvel::platform {

OpenResult open_in_desktop_app(const std::filesystem::path&, const std::vector<std::filesystem::path>&) {
  return OpenResult{false, false, "the desktop app is not available on this system"};
}

}  // namespace quorvel::platform
