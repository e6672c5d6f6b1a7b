/*
 * Decides which path, if any, goes in front of a failed run's message. A missing archive password
 * is settled first; otherwise concerned_side looks for the side, and the error's own description
 * stands alone when it finds none.
 */
#include "dispatch/runner/naming.hpp"

#include <fmt/format.h>

#include "engines/archive/comparison.hpp"
#include "base/encodings/utf8.hpp"
#include "detection/sources/read_source.hpp"

namespace quorvel::comparison::runner {

namespace {

using Kind = errors::AppError::Kind;

constexpr auto PASSWORD_REQUIRED = "{}: the archive is password-protected; open it in the app, which asks for its password";
constexpr auto NAMED = "{}: {}";

std::string shown(const std::filesystem::path& path) { return encodings::lossy_utf8(path.native()); }

// Whether the left archive can be listed, read through its pipe copy when it is a pipe.
bool left_archive_lists(const std::filesystem::path& left_path) {
  const auto readable = sources::readable_path(left_path);
  return archive::lists_entries(readable ? *readable : left_path);
}

// The side an error concerns, when the error says.
const std::filesystem::path* concerned_side(const errors::AppError& error, const std::filesystem::path& left_path,
                                            const std::filesystem::path& right_path) {
  // Only malformed sources and failed native tasks can be tied to a side here; other kinds get no
  // path.
  if (!errors::AppError::is_malformed_source(error.kind()) && error.kind() != Kind::NativeTaskFailed) return nullptr;
  if (error.side() == "left") return &left_path;
  if (error.side() == "right") return &right_path;
  // With no side recorded, the left archive is listed again: if that works the right one is named,
  // and if neither can be listed the left is.
  if (error.unsafe_archive()) return left_archive_lists(left_path) ? &right_path : &left_path;
  return nullptr;
}

}  // namespace

std::string describe_naming_source(const errors::AppError& error, const std::filesystem::path& left_path,
                                   const std::filesystem::path& right_path) {
  // A side other than "right", an absent one included, gives the left path.
  if (error.kind() == Kind::ArchivePasswordRequired)
    return fmt::format(PASSWORD_REQUIRED, shown(error.side() == "right" ? right_path : left_path));
  if (const auto* side = concerned_side(error, left_path, right_path)) return fmt::format(NAMED, shown(*side), error.describe());
  return error.describe();
}

}  // namespace quorvel::comparison::runner
