/*
 * Decides whether an archive pair already marked Changed or Unverified really differs, by
 * comparing its members instead of its bytes. compare_contents screens the pair, then either
 * compares two live archives in one call or, when a snapshot side takes part, gets each side from
 * archives::side_members and compares the two lists. The result goes into the caller's difference:
 * its type is replaced only when members were compared, otherwise just the reason and description
 * are set. The filter callback gathers left-out member paths while archives are being listed, so
 * their count is valid only after the comparison returns. Cancellation is the one outcome returned
 * as an error.
 */
#include "engines/folder/comparison/archive_contents.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "engines/archive/comparison.hpp"
#include "engines/folder/comparison/compare_entry.hpp"
#include "engines/folder/comparison/timestamps.hpp"
#include "engines/folder/snapshot_sides.hpp"
#include "formats/archive/plain_reason.hpp"
#include "base/errors/cancelled_error.hpp"
#include "base/value/group_digits.hpp"

namespace quorvel::comparison::folder {

namespace {

using domain::FolderDifferenceType;

// Applies to live archives only and is exclusive: a file of exactly 1,073,741,824 bytes is still
// opened, one byte more is not.
constexpr std::uint64_t largest_opened_archive = 1'073'741'824;  // 1 GiB
constexpr std::uint64_t listed_per_archive = 10'000;
constexpr std::string_view same_contents =
    "Same contents: the archives differ only in their bytes, such as timestamps, compression, or the order of entries";

// Records why the members were not compared, with the "same" flag false and the entry, differing
// and listed counts at zero. The difference type is left alone, so the verdict reached from the
// bytes stands.
void contents_not_compared(domain::FolderEntryDifference& difference, std::string state, std::string message,
                           std::string description) {
  difference.archive_contents = domain::FolderArchiveContents{std::move(state), false, 0, 0, 0, std::move(message)};
  difference.description = std::move(description);
}

constexpr std::string_view PASSWORD_PROTECTED = "The archive is password-protected";
constexpr auto BYTES_INSTEAD = "The archive's entries could not be compared, so its bytes were compared instead: {}";
constexpr auto BY_ITS_HASH = "{}, so the archive was compared by its hash";
constexpr std::string_view TAKEN_WITHOUT_CONTENTS = "The snapshot was taken without comparing archives by their contents";
constexpr std::string_view RECORDED_TOO_LARGE = "The snapshot records no entries of archives larger than 1 GB";
constexpr std::string_view RECORDED_TOO_MANY = "The snapshot records no entries of this archive, which has too many";
constexpr std::string_view RECORDED_PASSWORD = "The snapshot records no entries of this password-protected archive";
constexpr std::string_view RECORDED_UNREADABLE = "The archive could not be read when the snapshot was taken";

// Cancellation has no error kind of its own here and is told apart by its exact text, so this
// string must stay equal to the one the archive code raises. Callers also ask the cancelled
// callback.
bool is_cancellation(const errors::AppError& error) {
  return error.kind() == errors::AppError::Kind::NativeTaskFailed && error.text() == "Comparison canceled";
}

bool is_password_error(const errors::AppError& error) {
  return error.kind() == errors::AppError::Kind::ArchivePasswordRequired ||
         error.kind() == errors::AppError::Kind::ArchivePasswordIncorrect;
}

// Uses one reason twice: alone as the record's message, and as the start of the description, which
// ends ", so the archive was compared by its hash".
archives::UnavailableMembers by_its_hash(std::string_view reason) {
  return {std::string(reason), fmt::format(BY_ITS_HASH, reason)};
}

// What a snapshot recorded of an archive entry.
archives::SideMembers recorded_side(const snapshot::Recorded& recorded) {
  // No archive record at all means the snapshot was taken without listing archives. The states
  // after that are matched by their spelling, and one that matches none of them is reported as
  // unreadable.
  const auto& archive = recorded.recorded_archive;
  if (!archive) return by_its_hash(TAKEN_WITHOUT_CONTENTS);
  if (archive->state == "listed") return archive::ListedMembers{snapshot::recorded_members(archive), {}};
  if (archive->state == "tooLarge") return by_its_hash(RECORDED_TOO_LARGE);
  if (archive->state == "tooManyEntries") return by_its_hash(RECORDED_TOO_MANY);
  if (archive->state == "passwordRequired") return by_its_hash(RECORDED_PASSWORD);
  return by_its_hash(RECORDED_UNREADABLE);
}

// A scan's failure that escapes it is damage the readers did not word.
std::expected<archive::ListedMembers, errors::AppError> live_members(const Entry& entry,
                                                                     const std::function<bool()>& cancelled) {
  try {
    return archive::members(entry.path, std::nullopt, cancelled);
  } catch (...) {
    return std::unexpected(archive::archive_error("the archive is damaged"));
  }
}

// Only a pair that the byte comparison left open or found different is worth opening. Two equal
// hashes already settle it, while a missing hash on either side does not rule the pair out.
bool is_candidate(const domain::FolderEntryDifference& difference, const Entry& left, const Entry& right,
                  const FolderCompareOptions& options) {
  if (difference.difference_type != FolderDifferenceType::Changed &&
      difference.difference_type != FolderDifferenceType::Unverified)
    return false;
  if (difference.left_hash && difference.right_hash && *difference.left_hash == *difference.right_hash) return false;
  return left.kind == domain::EntryKind::File && right.kind == domain::EntryKind::File &&
         opened_by_contents(left, right, options.compare_archive_contents);
}

}  // namespace

std::expected<archives::SideMembers, errors::AppError> archives::side_members(const Entry& entry,
                                                                             const archive::MemberFilter& filter,
                                                                             const std::function<bool()>& cancelled) {
  // A recorded side returns before the filter is called, so in a pair with one snapshot side only
  // the live side adds to the left-out paths.
  if (entry.recorded) return recorded_side(*entry.recorded);
  auto listed = live_members(entry, cancelled);
  if (!listed) {
    const errors::AppError& error = listed.error();
    // live_members turns any exception into a damaged-archive error, so a cancellation may arrive
    // looking like damage. Asking the callback as well keeps a canceled run from being recorded as
    // an unreadable archive.
    if (is_cancellation(error) || cancelled()) return std::unexpected(errors::cancelled_error());
    if (is_password_error(error))
      return UnavailableMembers{std::string(PASSWORD_PROTECTED), "Password-protected archive, so it was compared by its hash"};
    const std::string reason = error.describe();
    return UnavailableMembers{reason, fmt::format(BYTES_INSTEAD, reason)};
  }
  // The filter sees each member as a path and whether it is a directory, and answers with one flag
  // per position. A member without a flag, should the answer be shorter, is kept.
  std::vector<std::pair<std::string, bool>> items;
  items.reserve(listed->members.size());
  for (const archive::ArchiveMember& member : listed->members) items.emplace_back(member.path, member.kind == "directory");
  const std::vector<bool> flags = filter(entry.path, std::nullopt, items);
  std::unordered_set<std::string> left_out;
  for (std::size_t i = 0; i < flags.size() && i < items.size(); ++i)
    if (!flags[i]) left_out.insert(items[i].first);
  if (!left_out.empty()) {
    // Warnings about left-out members must go too, or they would still count against the pair. The
    // part of the pairing key before the first NUL is matched with the member path; a key without
    // a NUL is used whole, and a warning without a key stays.
    std::erase_if(listed->warnings, [&](const warnings::SourceWarning& warning) {
      const auto key = warning.pairing_key();
      return key && left_out.contains(std::string(key->substr(0, key->find('\0'))));
    });
    std::erase_if(listed->members, [&](const archive::ArchiveMember& member) { return left_out.contains(member.path); });
  }
  return std::move(*listed);
}

std::string left_out_clause(std::uint64_t left_out) {
  if (left_out == 0) return {};
  if (left_out == 1) return "; the folder's filters leave out 1 more entry";
  return fmt::format("; the folder's filters leave out {} more entries", value::group_digits(left_out));
}

// The noun follows the number of entries and the verb the number that differ, so 1 of 40 gives "1
// of 40 archive entries differs". The closing clause appears only when the listing is cut short:
// 10,000 listed of 12,345 adds it, 9 of 9 does not.
std::string differing_description(std::uint64_t differing, std::uint64_t entries, std::uint64_t listed,
                                  std::uint64_t left_out) {
  std::string tail;
  if (listed == 1 && entries >= 2)
    tail = "; the first is listed, and the archive comparison lists them all";
  else if (listed < entries)
    tail = fmt::format("; the first {} are listed, and the archive comparison lists them all", value::group_digits(listed));
  return fmt::format("{} of {} archive {} {}{}{}", value::group_digits(differing), value::group_digits(entries),
                     entries == 1 ? "entry" : "entries", differing == 1 ? "differs" : "differ", left_out_clause(left_out),
                     tail);
}

// An empty optional means there is no listing: either the pair was no candidate and difference is
// untouched, or its members could not be compared and difference now says why.
std::expected<std::optional<ArchiveListing>, errors::AppError> compare_contents(domain::FolderEntryDifference& difference,
                                                                                const Entry& left, const Entry& right,
                                                                                const archives::EntryFilter& filter,
                                                                                const std::function<bool()>& cancelled) {
  const FolderCompareOptions& options = filter.options;
  if (!is_candidate(difference, left, right, options)) return std::nullopt;
  // A recorded side is exempt because its members come from the snapshot and no file is opened. An
  // unknown size passes as well.
  const auto too_large = [](const Entry& entry) {
    return !entry.recorded && entry.size && *entry.size > largest_opened_archive;
  };
  if (too_large(left) || too_large(right)) {
    contents_not_compared(difference, "notCompared", "Archives larger than 1 GB are compared by their bytes in a folder comparison",
                          "Archive larger than 1 GB: open the archive comparison to compare its entries");
    return std::nullopt;
  }
  // Both sides' left-out members, a path left out on both counted once.
  std::unordered_set<std::string> left_out_members;
  const std::filesystem::path left_path(left.path);
  // Wraps the folder's filter to note what it drops, without changing its answer. The archive path
  // tells which entry is being listed, since the filter also needs that entry's path relative to
  // the folder. It captures locals by reference, so it must not outlive this call.
  const archive::MemberFilter member_filter = [&](const std::filesystem::path& archive,
                                                  std::optional<std::string_view> password,
                                                  const std::vector<std::pair<std::string, bool>>& members) {
    const Entry& entry = archive == left_path ? left : right;
    std::vector<bool> flags = filter.keep(archive, password, entry.relative_path, members);
    for (std::size_t i = 0; i < flags.size() && i < members.size(); ++i)
      if (!flags[i]) left_out_members.insert(members[i].first);
    return flags;
  };
  std::expected<domain::FolderComparisonResult, errors::AppError> compared;
  if (!left.recorded && !right.recorded) {
    // Identical members past those listed are only counted.
    compared = archive::compare_window(left.path, right.path, {}, &member_filter, cancelled, listed_per_archive);
  } else {
    auto left_members = archives::side_members(left, member_filter, cancelled);
    if (!left_members) return std::unexpected(std::move(left_members.error()));
    auto right_members = archives::side_members(right, member_filter, cancelled);
    if (!right_members) return std::unexpected(std::move(right_members.error()));
    // The left side is looked at first, so its reason is the one reported when neither side has
    // members. Past this loop both variants hold ListedMembers, which the std::get calls below
    // rely on.
    for (const archives::SideMembers* side : {&*left_members, &*right_members}) {
      if (const auto* unavailable = std::get_if<archives::UnavailableMembers>(side)) {
        contents_not_compared(difference, "notCompared", unavailable->message, unavailable->description);
        return std::nullopt;
      }
    }
    compared = archive::compare_members(std::get<archive::ListedMembers>(std::move(*left_members)),
                                        std::get<archive::ListedMembers>(std::move(*right_members)), cancelled);
  }
  if (!compared) {
    const errors::AppError& error = compared.error();
    // Cancellation is checked before the other errors so that a stopped run leaves no password or
    // unreadable verdict behind.
    if (is_cancellation(error) || cancelled()) return std::unexpected(errors::cancelled_error());
    if (is_password_error(error)) {
      contents_not_compared(difference, "passwordRequired", std::string(PASSWORD_PROTECTED),
                            "Password-protected archive: open the archive comparison to enter its password and compare its entries");
      return std::nullopt;
    }
    const std::string reason = error.describe();
    contents_not_compared(difference, "unreadable", reason, fmt::format(BYTES_INSTEAD, reason));
    return std::nullopt;
  }
  auto& result = *compared;
  const std::uint64_t entries = result.matched;
  // Counts the rows before the listing is cut, so differences beyond the listed ones are included
  // in the description and the record.
  const std::uint64_t differing = static_cast<std::uint64_t>(
      std::count_if(result.differences.begin(), result.differences.end(), [](const domain::FolderEntryDifference& d) {
        return d.difference_type != FolderDifferenceType::Identical;
      }));
  const std::uint64_t listed = std::min(entries, listed_per_archive);
  const std::uint64_t left_out = left_out_members.size();
  const auto& s = result.summary;
  // Unless the options treat warnings as differences, only the unverified ones count, capped at
  // the total. With 3 warnings of which 1 is unverified and no other change, counted is 1 by
  // default and 3 with the option on.
  const std::uint64_t counted = s.added + s.removed + s.changed + s.type_changes + s.moved +
                                (options.warnings_as_differences ? s.warnings : std::min(s.warnings, s.unverified_warnings));
  const bool same = counted == 0;
  if (!same) {
    difference.difference_type = FolderDifferenceType::Changed;
    // Equal members do not excuse differing dates unless timestamps are ignored. The type then
    // becomes Changed while the contents record below still says the contents are the same.
    difference.description = differing_description(differing, entries, listed, left_out);
  } else if (!options.ignore_timestamps && timestamps_differ(left.modified, right.modified, options.timestamp_tolerance_seconds,
                                                             options.ignore_whole_hour_shifts)) {
    difference.difference_type = FolderDifferenceType::Changed;
    difference.description = "Same contents, but the archives were modified at different times" + left_out_clause(left_out);
  } else {
    // Overrides the byte verdict: a pair that came in as Changed leaves as Identical.
    difference.difference_type = FolderDifferenceType::Identical;
    difference.description = std::string(same_contents) + left_out_clause(left_out);
  }
  std::optional<std::string> message;
  if (!result.warnings.empty()) message = fmt::format("{}", fmt::join(result.warnings, "; "));
  difference.archive_contents = domain::FolderArchiveContents{"compared", same, entries, differing, listed, std::move(message)};
  ArchiveListing listing{std::move(result.differences), left_out};
  // Cuts the rows to the listing limit: with 12,345 entries, 10,000 stay. The full counts remain
  // in the contents record.
  listing.listed_entries.resize(listed);
  return listing;
}

}  // namespace quorvel::comparison::folder
