/*
 * Asks the platform layer for the folder on the first call and answers later calls from that one
 * result.
 */
#include "base/app_group/locate.hpp"

#include "base/platform/desktop_app.hpp"

namespace quorvel::app_group {

const std::optional<std::filesystem::path>& locate() {
  static const std::optional<std::filesystem::path> container = platform::app_group_container();
  return container;
}

}  // namespace quorvel::app_group
