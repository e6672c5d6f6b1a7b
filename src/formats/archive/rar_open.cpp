/*
 * Opens the volumes of a RAR set, decides whether its members can be decoded one at a time, and
 * turns reader errors into errors for the user. Opening finds the volume paths first and then
 * opens them in that order. A refused password leads to a second attempt without it, whose result
 * is used only if the files prove independent of each other.
 */
#include "formats/archive/rar_open.hpp"

#include "formats/archive/plain_reason.hpp"
#include "formats/archive/rar_volumes.hpp"

namespace quorvel::comparison::archive {

std::expected<RarVolumes, errors::AppError> open_rar(const std::filesystem::path& path, std::optional<std::string_view> password) {
  auto paths = rar_volume_paths(path);
  if (!paths) return std::unexpected(paths.error());
  RarVolumes volumes;
  for (const auto& volume_path : *paths) {
    auto volume = rar::Volume::open(volume_path, password);
    // The first volume that fails ends the whole attempt; those already opened are released with
    // the vector.
    if (!volume) return std::unexpected(rar_error(volume.error(), password.has_value()));
    volumes.push_back(std::move(*volume));
  }
  return volumes;
}

std::expected<RarMembers, errors::AppError> open_rar_members(const std::filesystem::path& path,
                                                             std::optional<std::string_view> password) {
  auto opened = open_rar(path, password);
  if (opened) return RarMembers{std::move(*opened), false};
  // Only a refused password is worth a second attempt. Since rar_error is told whether a password
  // was given, a reader that still asks for one after getting one also lands here.
  if (opened.error().kind() != errors::AppError::Kind::ArchivePasswordIncorrect) return std::unexpected(opened.error());
  auto plain = open_rar(path, std::nullopt);
  // The volumes kept are the ones opened without the password, so the caller has to pass it again
  // when decoding a member.
  if (plain && rar_independent_files(*plain)) return RarMembers{std::move(*plain), true};
  // Reports the first refusal, not whatever went wrong in the second attempt, because the password
  // is what the user can correct.
  return std::unexpected(opened.error());
}

std::optional<std::vector<rar::Member>> rar_independent_files(const RarVolumes& volumes) {
  if (volumes.size() != 1) return std::nullopt;
  const rar::Volume& volume = volumes.front();
  if (volume.family() == rar::Family::Rar14 || volume.solid()) return std::nullopt;
  for (const auto& h : volume.files()) {
    // A single volume can still hold a split entry, for instance when it is one part of a set
    // whose other parts are absent.
    if (h.split_before || h.split_after) {
      // RAR 5 links do not count; every RAR 1.5-4 entry does.
      if (volume.family() == rar::Family::Rar15 || !h.redirection) return std::nullopt;
    }
    if (volume.family() == rar::Family::Rar15 && h.method == 0 && h.encrypted && !h.directory) return std::nullopt;
  }
  auto members = rar::list(volumes);
  // A listing failure also counts as not qualifying; its reason is dropped, and callers go on with
  // the error they already have.
  if (!members) return std::nullopt;
  return std::move(*members);
}

RarPasswordProblem rar_password_error(const rar::Error& error) {
  switch (error.kind) {
    case rar::Error::Kind::PasswordRequired: return RarPasswordProblem::Missing;
    case rar::Error::Kind::WrongPassword: return RarPasswordProblem::Wrong;
    default: return RarPasswordProblem::None;
  }
}

errors::AppError rar_error(const rar::Error& error, bool password_given) {
  using Kind = rar::Error::Kind;
  using compression::Condition;
  // Carries the entry name along with the condition, so that the wording can name it, as in "entry
  // b.txt is cut short".
  const auto worded = [&](Condition condition) {
    compression::ReadError read = compression::read_error(condition, error.describe());
    read.entry = error.entry;
    return archive_error(read);
  };
  switch (error.kind) {
    case Kind::PasswordRequired:
      if (!password_given) return errors::AppError::archive_password_required();
      return errors::AppError::archive_password_incorrect(error.describe());
    case Kind::WrongPassword: return errors::AppError::archive_password_incorrect(error.describe());
    case Kind::NotRar: return worded(Condition::DataDamaged);
    case Kind::Truncated: return worded(Condition::UnexpectedEnd);
    case Kind::HeaderDamaged: return worded(Condition::HeaderDuplicated);
    case Kind::HeaderChecksum: return worded(Condition::HeaderChecksum);
    case Kind::SizeOverflow: return worded(Condition::SizeOverflow);
    case Kind::LaterVolume: return worded(Condition::LaterVolume);
    case Kind::EntryCutShort: return worded(Condition::EntryCutShort);
    case Kind::Checksum: return worded(Condition::ChecksumMismatch);
    case Kind::Unsupported: return worded(Condition::UnsupportedMethod);
    // These kinds have no wording of their own and use the reader's description. Listing them
    // instead of writing a default lets compiler warnings point out a newly added kind.
    case Kind::MixedVolumes:
    case Kind::Io:
    case Kind::Stopped:
    case Kind::Other: break;
  }
  return archive_error(error.describe());
}

}  // namespace quorvel::comparison::archive
