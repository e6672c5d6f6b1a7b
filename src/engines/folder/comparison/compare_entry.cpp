/*
 * Compares one path of two folder trees and words the verdict. compare_entry settles missing
 * sides, unreadable content, differing kinds, links, devices and folders in that order, and passes
 * pairs of regular files to compare_files. That function picks the cheapest permitted way to
 * compare content, then lets semantic, text and line-ending checks reconsider a mismatch before
 * choosing type and description. Each verdict is built by entry_difference, which copies both
 * sides' details. Bytes handled are added to a shared counter, and an error is returned only when
 * the comparison was canceled; a read failure becomes an Unverified entry instead.
 */
#include "engines/folder/comparison/compare_entry.hpp"

#include "detection/recognition/folder_archive_name.hpp"

#include <sys/stat.h>

#include <vector>

#include <fmt/format.h>

#include "engines/folder/comparison/meaning.hpp"
#include "engines/folder/comparison/metadata_notes.hpp"
#include "engines/folder/comparison/timestamps.hpp"
#include "engines/folder/snapshot_sides.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/errors/app_error.hpp"
#include "base/platform/file_system.hpp"

namespace quorvel::comparison::folder {

namespace {

constexpr FolderDifferenceType IDENTICAL = FolderDifferenceType::Identical;
constexpr FolderDifferenceType CHANGED = FolderDifferenceType::Changed;
constexpr FolderDifferenceType UNVERIFIED = FolderDifferenceType::Unverified;
constexpr std::string_view MISSING_TARGET = "a symbolic link whose target is missing";
constexpr std::string_view CHANGED_DURING = "The file changed while it was being compared; rescan to compare it again";

// A live pair's entries are both files on disk: neither lies inside an archive or comes from a
// snapshot.
bool live(const Entry& left, const Entry& right) { return !left.off_disk() && !right.off_disk(); }

// Why the first side recorded by a snapshot without a digest cannot have its content compared.
const std::optional<std::string>& unhashed_reason(const Entry& left, const Entry& right) {
  // The function returns a reference, so the empty answer needs an object that outlives the call.
  // A non-empty answer refers into the entry's own snapshot record.
  static const std::optional<std::string> none;
  for (const Entry* entry : {&left, &right})
    if (entry->recorded && entry->recorded->unhashed_note) return entry->recorded->unhashed_note;
  return none;
}

// Collects metadata changes as one text joined by "; ", or nothing. Permissions come from the
// entries, so they are compared for snapshot and archive sides too when both are known. Owners and
// extended attributes are looked up by path, which needs two files on disk.
std::optional<std::string> metadata_note(const Entry& left, const Entry& right, const FolderCompareOptions& options) {
  std::vector<std::string> notes;
  if (options.compare_permissions && left.permissions && right.permissions && left.kind != EntryKind::Symlink &&
      right.kind != EntryKind::Symlink) {
    if (auto note = permissions_change(*left.permissions, *right.permissions)) notes.push_back(std::move(*note));
  }
  if (live(left, right)) {
    if (options.compare_owners)
      if (auto note = owner_change(left.path, right.path)) notes.push_back(std::move(*note));
    if (options.compare_extended_attributes)
      if (auto note = extended_attributes_change(left.path, right.path)) notes.push_back(std::move(*note));
  }
  if (notes.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(notes, "; "));
}

std::string described_kind(const Entry& entry, bool follow) {
  if (follow && entry.kind == EntryKind::Symlink) {
    struct stat own{};
    struct stat target{};
    // lstat looks at the link itself and stat at what it points to, so the first succeeding while
    // the second fails marks a broken link. This explains why an entry is still a link although
    // links are followed.
    if (::lstat(entry.path.c_str(), &own) == 0 && S_ISLNK(own.st_mode) && ::stat(entry.path.c_str(), &target) != 0)
      return std::string(MISSING_TARGET);
  }
  return std::string(domain::spelling(entry.kind));
}

// "character device 1,3": the kind of node and its major and minor numbers.
std::string device_text(const DeviceNode& node) {
  return fmt::format("{} device {},{}", node.block ? "block" : "character", node.major, node.minor);
}

std::string with_note(std::string reason, const std::optional<std::string>& note) {
  if (!note) return reason;
  return fmt::format("{}; {}", reason, *note);
}

// What reading the contents of a file pair found.
struct ContentRead {
  // Also set when same_bytes_on_disk settles the pair without reading. While it is false, differs
  // says nothing about the content.
  bool compared = false;
  bool differs = false;
  // Filled only by reading both files together, which yields no hashes; hashing fills the two
  // hashes and leaves this empty.
  std::optional<std::uint64_t> first_byte;
  std::optional<std::string> left_hash;
  std::optional<std::string> right_hash;
};

// Only an I/O error that carries its details names the side and cause. Every other failure is
// reported as the file having changed during the comparison.
std::string failure_message(const PairFailure& failure) {
  if (failure.error.kind() == errors::AppError::Kind::Io && failure.error.io_error())
    return unreadable_file_message(failure.side, *failure.error.io_error());
  return std::string(CHANGED_DURING);
}

std::expected<domain::FolderEntryDifference, errors::AppError> compare_files(
    std::string_view path, const Entry& left, const Entry& right, const FolderCompareOptions& options,
    const CancelCheck& cancelled, ByteCount& bytes, const std::optional<std::string>& note) {
  const bool is_live = live(left, right);
  // A known size against an unknown one counts as different. Neither this flag nor content.differs
  // is final, since the semantic and text checks below may clear them.
  bool size_differs = options.compare_size && left.size != right.size;
  const bool dates_differ = !options.ignore_timestamps && !left.archive_member && !right.archive_member &&
                            timestamps_differ(left.modified, right.modified, options.timestamp_tolerance_seconds,
                                              options.ignore_whole_hour_shifts);
  // Without a digest the content can never be confirmed as equal. A metadata, date or size
  // difference is still enough for Changed; otherwise the pair is Unverified with the snapshot's
  // own reason.
  if (const auto& reason = unhashed_reason(left, right)) {
    if (note || dates_differ || size_differs)
      return entry_difference(path, &left, &right, CHANGED, "File metadata or content changed");
    return entry_difference(path, &left, &right, UNVERIFIED, *reason);
  }
  bool trusted = false;
  bool read = false;
  bool allowed = true;
  // Dates are compared again because dates_differ is also false when timestamps are ignored, and
  // that must not pass for matching dates.
  if (options.trust_same_size_and_date && is_live && left.size == right.size &&
      !timestamps_differ(left.modified, right.modified, options.timestamp_tolerance_seconds,
                         options.ignore_whole_hour_shifts)) {
    trusted = true;
  } else if (!size_differs && (options.compare_hash || !is_live)) {
    // Once sizes are known to differ, reading adds nothing. A pair with a side off disk is read
    // even with hashing turned off.
    read = true;
  } else if (!size_differs && options.compare_text_content) {
    // Archives that will be opened by their contents are read whatever their size, so the content
    // limit does not apply to them.
    if (opened_by_contents(left, right, options.compare_archive_contents)) {
      read = true;
    } else if (!(left.size && *left.size > options.maximum_content_size)) {
      read = true;
      // A left file over the limit leaves read false, a right one over it clears allowed. Either
      // way nothing is read, and without another difference the pair ends as Unverified.
      allowed = !right.size || *right.size <= options.maximum_content_size;
    }
  }
  ContentRead content;
  if (read && allowed) {
    if (is_live && same_bytes_on_disk(left, right)) {
      content.compared = true;
      // Counts both files as if they had been read, so a shared 500-byte file adds 1,000 and the
      // total stays in step with pairs that are really read.
      bytes.fetch_add(2 * left.size.value_or(0), std::memory_order_relaxed);
    } else if (options.stop_at_first_difference && is_live && can_read_together(left, right)) {
      // The answer is the position of the first difference, or empty when the files are equal, so
      // having a value is itself the verdict.
      auto answer = read_together(left, right, cancelled, bytes);
      if (!answer) {
        // A failure during cancellation stops the whole comparison; any other failure concerns
        // this pair alone and leaves it Unverified.
        if (cancelled()) return std::unexpected(std::move(answer.error().error));
        return entry_difference(path, &left, &right, UNVERIFIED, failure_message(answer.error()));
      }
      content.compared = true;
      content.differs = answer->has_value();
      content.first_byte = *answer;
    } else {
      auto digests = hashes_of_both(left, right, cancelled, &bytes);
      if (!digests) {
        if (cancelled()) return std::unexpected(std::move(digests.error().error));
        return entry_difference(path, &left, &right, UNVERIFIED, failure_message(digests.error()));
      }
      content.compared = true;
      content.differs = digests->first != digests->second;
      content.left_hash = std::move(digests->first);
      content.right_hash = std::move(digests->second);
    }
  }
  // An unknown size counts as within the limit.
  const auto within = [&](std::uint64_t limit) {
    return !(left.size && *left.size > limit) && !(right.size && *right.size > limit);
  };
  bool semantic = false;
  bool by_rules = false;
  // These checks open both files by path, so they need a live pair. A size mismatch alone is
  // enough to try them, even if no content was read.
  if (is_live && (size_differs || content.differs)) {
    if (options.semantic_comparison && within(options.maximum_content_size) &&
        semantic_files_equal(path, left.path, right.path, options) == MeaningAnswer::Equal) {
      semantic = true;
      // Clears both flags but not dates_differ, so files that are equal in meaning but have
      // different dates are still reported as Changed.
      size_differs = content.differs = false;
    }
    if (!semantic && within(options.maximum_content_size) && text_files_match_by_rules(left.path, right.path, options)) {
      by_rules = true;
      size_differs = content.differs = false;
    }
    // Runs only if the mismatch survived both checks above. The pair remains Changed; only the
    // explanation becomes more exact.
    if ((size_differs || content.differs) && (options.compare_text_content || content.compared) &&
        within(line_ending_check_limit) && differ_only_in_line_endings(left.path, right.path)) {
      std::string reason = dates_differ ? "Only line endings differ; modified dates differ" : "Only line endings differ";
      return entry_difference(path, &left, &right, CHANGED, with_note(std::move(reason), note), content.left_hash,
                              content.right_hash);
    }
  }
  FolderDifferenceType type = IDENTICAL;
  std::string description;
  // The first match wins. Real differences come before the metadata note, and the note before any
  // kind of equality. Semantic and text matches must precede the tests of content.compared,
  // because a size mismatch they accepted may never have had its bytes read.
  if (dates_differ || content.differs || size_differs) {
    type = CHANGED;
    description = with_note(why_changed(content.differs, content.first_byte, size_differs, dates_differ), note);
  } else if (note) {
    type = CHANGED;
    description = *note;
  } else if (semantic) {
    description = "Files are semantically equivalent";
  } else if (by_rules) {
    description = "Files match by the text options";
  } else if (trusted) {
    description = "Same size and date, so the content was not read";
  } else if (!content.compared && !options.compare_text_content && !options.compare_hash) {
    description = "Selected metadata matches; content comparison is turned off";
  } else if (!content.compared) {
    // Reached when text comparison was asked for but a file was over the content limit. Calling
    // such a pair Identical would claim more than was checked.
    type = UNVERIFIED;
    description = "Selected metadata matches, but file content was not verified";
  } else {
    description = "Files match";
  }
  return entry_difference(path, &left, &right, type, std::move(description), std::move(content.left_hash),
                          std::move(content.right_hash));
}

}  // namespace

// The order of the tests matters: each later one relies on both entries being present, and those
// after the kind check on both being of one kind. At most one pointer may be dereferenced before
// the null tests are through.
std::expected<domain::FolderEntryDifference, errors::AppError> compare_entry(
    std::string_view relative_path, const Entry* left, const Entry* right, const FolderCompareOptions& options,
    const CancelCheck& cancelled, ByteCount& bytes) {
  if (left == nullptr && right == nullptr) return entry_difference(relative_path, left, right, IDENTICAL, "Entries match");
  if (left == nullptr)
    return entry_difference(relative_path, left, right, FolderDifferenceType::Added, "Exists only on the right");
  if (right == nullptr)
    return entry_difference(relative_path, left, right, FolderDifferenceType::Removed, "Exists only on the left");
  const std::optional<std::string> note = metadata_note(*left, *right, options);
  // Entries of different kinds skip this, as their type conflict is certain even when content
  // cannot be read.
  if ((left->content_unreadable || right->content_unreadable) && left->kind == right->kind) {
    if (left->kind == EntryKind::Directory) {
      auto unread = entry_difference(relative_path, left, right, UNVERIFIED,
                                     fmt::format("The {} folder could not be read, so its contents were not compared",
                                                 left->content_unreadable ? "left" : "right"));
      // Only one side can be named, so the left is reported when both folders are unreadable.
      unread.unread_side = left->content_unreadable ? domain::UnreadSide::Left : domain::UnreadSide::Right;
      return unread;
    }
    return entry_difference(relative_path, left, right, UNVERIFIED,
                            "The archive entry could not be decrypted with the password given, so its content was not compared");
  }
  if (left->kind != right->kind) {
    const bool follow = options.follow_symbolic_links;
    return entry_difference(relative_path, left, right, FolderDifferenceType::TypeConflict,
                            fmt::format("Entry type changed from {} to {}", described_kind(*left, follow),
                                        described_kind(*right, follow)));
  }
  if (left->kind == EntryKind::Symlink) {
    if (options.compare_symbolic_link_targets && left->link_target != right->link_target)
      return entry_difference(relative_path, left, right, CHANGED, "Symbolic-link target changed");
    return entry_difference(relative_path, left, right, IDENTICAL, "Symbolic links match");
  }
  if (left->kind != EntryKind::File) {
    // A changed device number outranks the metadata note, which is appended to the reason rather
    // than lost.
    if (left->device_node && right->device_node && *left->device_node != *right->device_node)
      return entry_difference(relative_path, left, right, CHANGED,
                              with_note(fmt::format("Device changed from {} to {}", device_text(*left->device_node),
                                                    device_text(*right->device_node)),
                                        note));
    if (note) return entry_difference(relative_path, left, right, CHANGED, *note);
    if (left->kind == EntryKind::Directory && !options.recursive)
      return entry_difference(relative_path, left, right, IDENTICAL,
                              "Its contents were not compared, as subfolders are not included");
    return entry_difference(relative_path, left, right, IDENTICAL, "Entries match");
  }
  return compare_files(relative_path, *left, *right, options, cancelled, bytes, note);
}

// Accepts a null side and leaves that side's fields empty. The entry's overall kind is taken from
// the right side, and from the left only when there is no right.
domain::FolderEntryDifference entry_difference(std::string_view relative_path, const Entry* left, const Entry* right,
                                               FolderDifferenceType difference_type, std::string description,
                                               std::optional<std::string> left_hash,
                                               std::optional<std::string> right_hash) {
  domain::FolderEntryDifference d;
  d.relative_path = std::string(relative_path);
  d.difference_type = difference_type;
  if (right != nullptr || left != nullptr) d.entry_type = right != nullptr ? right->kind : left->kind;
  const bool identical = difference_type == IDENTICAL;
  const auto fill = [&](const Entry* entry, std::optional<std::string>& path, std::optional<EntryKind>& type,
                        std::optional<std::uint64_t>& size, std::optional<std::string>& modified,
                        std::optional<std::string>& target, std::optional<std::string>& fingerprint,
                        std::optional<std::string>& version) {
    if (entry == nullptr) return;
    path = entry->relative_path;
    type = entry->kind;
    size = entry->size;
    modified = entry->modified;
    target = entry->link_target;
    fingerprint = entry->fingerprint();
    // A version is stored only for non-identical entries outside archives, and only where the
    // identity is known.
    if (entry->identity && !entry->archive_member && !identical) version = entry->identity->version_text();
  };
  fill(left, d.left_relative_path, d.left_entry_type, d.left_size, d.left_modified, d.left_target, d.left_fingerprint,
       d.left_version);
  fill(right, d.right_relative_path, d.right_entry_type, d.right_size, d.right_modified, d.right_target,
       d.right_fingerprint, d.right_version);
  d.left_hash = std::move(left_hash);
  d.right_hash = std::move(right_hash);
  // An identical pair can still have been matched under two spellings, and then the given
  // description is replaced. "README" against "readme" is equal once lowercased and so a case
  // difference; names still unequal after lowercasing are put down to character composition.
  if (left != nullptr && right != nullptr && identical && left->relative_path != right->relative_path) {
    description = encodings::unicode_lowercase(left->relative_path) == encodings::unicode_lowercase(right->relative_path)
                      ? "Names differ only in letter case"
                      : "Names differ only in how their characters are composed";
  }
  d.description = std::move(description);
  return d;
}

// Content outranks size and size outranks dates; with a first byte of 17 and differing dates the
// text is "Content differs from byte 17; modified dates differ". The last line assumes dates
// differ, so call this only with at least one flag set.
std::string why_changed(bool content_differs, std::optional<std::uint64_t> first_byte, bool size_differs,
                        bool dates_differ) {
  if (content_differs && first_byte)
    return dates_differ ? fmt::format("Content differs from byte {}; modified dates differ", *first_byte)
                        : fmt::format("Content differs from byte {}", *first_byte);
  if (content_differs) return dates_differ ? "Content and modified dates differ" : "Content differs";
  if (size_differs) return dates_differ ? "Sizes and modified dates differ" : "Sizes differ";
  return "Modified dates differ";
}

std::string unreadable_file_message(std::string_view side, const errors::IoError& error) {
  switch (error.io_class) {
    case errors::IoClass::PermissionDenied:
      return fmt::format("The {} file could not be read because permission was denied", side);
    case errors::IoClass::NotFound:
    // A parent folder replaced by a file gives this error, which for the user amounts to the file
    // having gone.
    case errors::IoClass::NotADirectory:
      return fmt::format("The {} file was moved or deleted during the comparison", side);
    default: return fmt::format("The {} file could not be read ({})", side, errors::io_reason(error));
  }
}

// Looks for proof that two files share their bytes without reading them. False means only that no
// proof was found, so the caller must then read the content.
bool same_bytes_on_disk(const Entry& left, const Entry& right) {
  if (left.size == std::optional<std::uint64_t>{0} && right.size == std::optional<std::uint64_t>{0}) return true;
  if (!left.identity || !right.identity) return false;
  if (*left.identity == *right.identity) return true;
  // Clone identifiers are compared only within one device. A stored identifier is preferred to
  // asking the platform, and a missing one or zero proves nothing.
  if (left.identity->device != right.identity->device) return false;
  const auto left_clone = left.clone_id ? left.clone_id : platform::clone_identifier(left.path);
  if (!left_clone || *left_clone == 0) return false;
  const auto right_clone = right.clone_id ? right.clone_id : platform::clone_identifier(right.path);
  return right_clone && *right_clone == *left_clone;
}

// Shared by compare_files and the archive contents step, so both agree on which pairs are
// archives. Both names must be recognized, and members inside an archive never qualify.
bool opened_by_contents(const Entry& left, const Entry& right, bool compare_archive_contents) {
  if (!compare_archive_contents || left.archive_member || right.archive_member) return false;
  // Without a slash rfind returns npos, and adding 1 wraps it to 0, so the whole path is the name;
  // "a/b.zip" gives "b.zip".
  const auto file_name = [](std::string_view path) { return path.substr(path.rfind('/') + 1); };
  return detection::is_folder_archive_name(file_name(left.relative_path)) &&
         detection::is_folder_archive_name(file_name(right.relative_path));
}

}  // namespace quorvel::comparison::folder
