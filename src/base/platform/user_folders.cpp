/*
 * Builds the app's data or cache path from the environment alone: the XDG variable comes first,
 * then a form under HOME. The disk is not touched.
 */
#include "base/platform/user_folders.hpp"

#include <cstdlib>
#include <string_view>

namespace quorvel::platform {

namespace {

constexpr std::string_view APP_FOLDER = "com.ostrane.quorvel";

std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  // An empty value fails this test too, its first character being the terminator, so it counts as
  // unset.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> app_folder(UserFolder kind) {
  const bool data = kind == UserFolder::data;
  std::optional<std::filesystem::path> base = absolute_variable(data ? "XDG_DATA_HOME" : "XDG_CACHE_HOME");
  if (!base) {
    auto home = absolute_variable("HOME");
    if (!home) return std::nullopt;
    base = data ? *home / ".local" / "share" : *home / ".cache";
  }
  return *base / APP_FOLDER;
}

}  // namespace quorvel::platform
