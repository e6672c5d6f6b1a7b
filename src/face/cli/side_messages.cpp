/*
 * Turns a compared side and a failed read into wording for the command line. display_name prefers
 * git's name for a side, while unreadable_reason looks at the disk first and falls back on the
 * class of the error it is given.
 */
#include "face/cli/side_messages.hpp"

#include <system_error>

#include "base/encodings/utf8.hpp"
#include "base/errors/app_error.hpp"
#include "base/errors/lossy_text.hpp"

namespace quorvel::cli {

namespace {

constexpr std::string_view DANGLING_LINK_REASON = "it is a link that leads nowhere or back to itself";
constexpr std::string_view NOT_FOUND_REASON = "the file was not found";
constexpr std::string_view PERMISSION_REASON = "the file could not be read because permission was denied";
constexpr std::string_view FOLDER_REASON = "it is a folder, not a file";
constexpr std::string_view OTHER_REASON_PREFIX = "the file could not be read: ";

bool is_dev_null(const std::filesystem::path& path) {
  static const std::filesystem::path dev_null("/dev/null");
  // Comparison by components, so "//dev//null" is /dev/null too.
  return path.compare(dev_null) == 0;
}

}  // namespace

std::string display_name(const std::filesystem::path& path, const std::optional<std::string>& git_path,
                         std::string_view side_letter) {
  if (!git_path) return encodings::lossy_utf8(path.native());
  // Tested before git's name is used: an absent side must not come out as "a/" plus the path git
  // knows from the other side.
  if (is_dev_null(path)) return "/dev/null";
  return std::string(side_letter) + "/" + *git_path;
}

std::string unreadable_reason(const std::filesystem::path& path, const errors::IoError& error) {
  std::error_code code;
  // symlink_status looks at the link itself. If even that fails, the test is false and the error's
  // class below decides.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, code))) {
    const auto target = std::filesystem::status(path, code);
    // status follows the link: a missing target gives a status that does not exist, a loop of
    // links gives an error code.
    if (code || !std::filesystem::exists(target)) return std::string(DANGLING_LINK_REASON);
  }
  switch (error.io_class) {
    case errors::IoClass::NotFound: return std::string(NOT_FOUND_REASON);
    case errors::IoClass::PermissionDenied: return std::string(PERMISSION_REASON);
    case errors::IoClass::IsADirectory: return std::string(FOLDER_REASON);
    default: return std::string(OTHER_REASON_PREFIX) + errors::io_reason(error);
  }
}

std::string plain_detail(std::string_view detail) { return errors::lower_first(detail); }

}  // namespace quorvel::cli
