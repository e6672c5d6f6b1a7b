/*
 * Turns a mutation request into an ordered list of entries to carry out; none of them is carried
 * out here. plan_mutation settles the moves first, then sorts each item into a deletion, a copy
 * or, where both sides are real folders, a walk by folder_update_items that yields copies and
 * attribute pairs. Copies become entries only after the deletions and moves are known, because the
 * clash check for copies takes those into account. The first refusal ends the planning, so the
 * caller gets a whole plan or an error.
 */
#include "engines/folder/sync/plan.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "engines/folder/sync/apply.hpp"
#include "engines/folder/sync/copying.hpp"
#include "engines/folder/sync/fingerprint.hpp"
#include "engines/folder/sync/internal/sync_fs.hpp"
#include "engines/folder/sync/paths.hpp"

namespace quorvel::comparison::folder {

using sync_fs::Fd;

namespace {

errors::AppError plan_io(errors::IoError error) { return errors::AppError::io(std::move(error)); }

// An empty folder stands for the root. The name must then come without a leading slash, because
// joining an absolute path to a root with operator/ would discard the root.
std::string child_path(std::string_view folder, std::string_view name) {
  return folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
}

std::expected<std::string, errors::AppError> plan_link_target(const std::filesystem::path& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t got = ::readlink(path.c_str(), target.data(), target.size());
    if (got < 0) return std::unexpected(plan_io(sync_fs::last_error()));
    // readlink cuts a long target short without an error, so a completely filled buffer may hold
    // only part of it. A target of 300 bytes fills the first 256, is read again into 512 and is
    // then known to be whole.
    if (static_cast<std::size_t>(got) < target.size()) {
      target.resize(static_cast<std::size_t>(got));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// Mode words compared as the 16 bits they are, extended attributes by name and value.
bool attributes_differ(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto left = folder_attributes(a);
  auto right = folder_attributes(b);
  // When neither side can be read the two count as equal; when only one can, they count as
  // different.
  if (!left || !right) return left.has_value() != right.has_value();
  return (left->mode & 0xFFFF) != (right->mode & 0xFFFF) || left->attributes != right->attributes;
}

std::expected<bool, errors::AppError> bytes_differ(const std::filesystem::path& a, const std::filesystem::path& b) {
  // O_NOFOLLOW makes the open fail if a link has taken the file's place since its status was read,
  // and O_NONBLOCK keeps the open from waiting on a FIFO.
  const Fd left(::open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!left) return std::unexpected(plan_io(sync_fs::last_error()));
  const Fd right(::open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!right) return std::unexpected(plan_io(sync_fs::last_error()));
  std::vector<char> one(COMPARE_BLOCK);
  std::vector<char> two(COMPARE_BLOCK);
  for (;;) {
    auto got_one = sync_fs::read_full(left.get(), one.data(), one.size());
    if (!got_one) return std::unexpected(plan_io(std::move(got_one.error())));
    auto got_two = sync_fs::read_full(right.get(), two.data(), two.size());
    if (!got_two) return std::unexpected(plan_io(std::move(got_two.error())));
    // The lengths are compared first, so memcmp looks only at bytes that both reads delivered.
    // This relies on read_full filling the block unless the file ends: a short read in the middle
    // would make equal files look different.
    if (*got_one != *got_two || std::memcmp(one.data(), two.data(), *got_one) != 0) return true;
    if (*got_one == 0) return false;
  }
}

std::expected<bool, errors::AppError> entries_differ(const std::filesystem::path& source,
                                                     const std::filesystem::path& destination) {
  auto a = sync_fs::own_status(source);
  if (!a) return std::unexpected(plan_io(std::move(a.error())));
  auto b = sync_fs::own_status(destination);
  if (!b) return std::unexpected(plan_io(std::move(b.error())));
  // The checks run from cheap to costly: kind, link target or size, attributes, and only then the
  // bytes.
  if (S_ISLNK(a->st_mode) != S_ISLNK(b->st_mode)) return true;
  if (S_ISLNK(a->st_mode)) {
    auto one = plan_link_target(source);
    if (!one) return std::unexpected(std::move(one.error()));
    auto two = plan_link_target(destination);
    if (!two) return std::unexpected(std::move(two.error()));
    // same_parts drops empty pieces, so "/x/y" and "x/y" would compare equal; the leading slash is
    // compared separately to keep an absolute target apart from a relative one. Targets such as
    // "a//b" and "a/b" do count as the same.
    return !same_parts(*one, *two) || (one->starts_with('/') != two->starts_with('/'));
  }
  // Anything but two regular files counts as different here, so a folder facing a file is replaced
  // without further comparison.
  if (!S_ISREG(a->st_mode) || !S_ISREG(b->st_mode) || a->st_size != b->st_size) return true;
  if (attributes_differ(source, destination)) return true;
  return bytes_differ(source, destination);
}

// A link to a folder answers no, and so does a path whose status cannot be read.
bool own_folder(const std::filesystem::path& path) {
  auto status = sync_fs::own_status(path);
  return status && S_ISDIR(status->st_mode);
}

}  // namespace

// Entries are known by device and inode together, since inode numbers are unique only within one
// device. Two hard links to one file give the same identity, and a path whose status cannot be
// read adds nothing.
EntryIdentities entry_set(const std::filesystem::path& root, const std::vector<std::string>& relatives) {
  EntryIdentities set;
  for (const std::string& relative : relatives) {
    auto status = sync_fs::own_status(root / relative);
    if (status) set.insert({static_cast<std::uint64_t>(status->st_dev), static_cast<std::uint64_t>(status->st_ino)});
  }
  return set;
}

// The walk follows the names in the source folders only. An entry that exists just in the
// destination is never visited, so updating a folder does not plan its deletion.
std::expected<void, errors::AppError> folder_update_items(const std::filesystem::path& source_root,
                                                          const std::filesystem::path& destination_root,
                                                          const SyncItem& item, SyncExclusions* exclusions,
                                                          std::vector<PlannedCopy>& copies,
                                                          std::vector<std::pair<std::string, std::string>>& attributes) {
  // One frame per folder pair being walked, so that deep trees need no recursion; a pair's own
  // attributes are compared after everything inside it, as a recursive walk would.
  struct Frame {
    SyncItem item;
    std::vector<std::string> names;
    std::size_t next = 0;
  };
  const auto open_frame = [&](SyncItem pair) -> std::expected<Frame, errors::AppError> {
    auto names = sync_fs::sorted_names(source_root / pair.source);
    if (!names) return std::unexpected(plan_io(std::move(names.error())));
    return Frame{std::move(pair), std::move(*names), 0};
  };
  auto first = open_frame(item);
  if (!first) return std::unexpected(std::move(first.error()));
  std::vector<Frame> frames;
  frames.push_back(std::move(*first));
  while (!frames.empty()) {
    Frame& frame = frames.back();
    if (frame.next == frame.names.size()) {
      // Inner folders are finished before the ones around them, so "docs/img" is added to
      // `attributes` ahead of "docs".
      if (attributes_differ(source_root / frame.item.source, destination_root / frame.item.destination))
        attributes.emplace_back(frame.item.source, frame.item.destination);
      frames.pop_back();
      continue;
    }
    // The index moves on before any descent, so this frame resumes at the following name once the
    // inner folder is done.
    const std::string name = frame.names[frame.next++];
    // Without this, a source that has itself been a destination would have its backups and staging
    // files planned as copies.
    if (encodings::is_valid_utf8(name) && (name == BACKUPS_FOLDER || name.starts_with(STAGING_PREFIX))) continue;
    SyncItem child{child_path(frame.item.source, name), child_path(frame.item.destination, name), std::nullopt};
    const std::filesystem::path source_child = source_root / child.source;
    const std::filesystem::path destination_child = destination_root / child.destination;
    const bool source_folder = own_folder(source_child);
    // Asked before the destination is looked at, so an excluded entry is planned neither as a
    // creation nor as an update.
    if (exclusions && exclusions->excludes(source_root, child.source, source_folder)) continue;
    auto destination_status = sync_fs::own_status(destination_child);
    if (!destination_status) {
      // A missing folder is normally planned as one copy of the whole tree. That copy would take
      // excluded entries along, so a folder holding any goes to expanded_creation instead.
      if (exclusions && source_folder) {
        auto holds = exclusions->holds_excluded(source_root, child.source);
        if (!holds) return std::unexpected(std::move(holds.error()));
        if (*holds) {
          if (auto expanded = expanded_creation(source_root, child, *exclusions, copies); !expanded) return expanded;
          continue;
        }
      }
      copies.push_back({std::move(child), false});
      continue;
    }
    // Only two real folders are walked into. A folder facing a file or a link goes on to
    // entries_differ, which reports a difference, and is planned as one replacement.
    if (source_folder && S_ISDIR(destination_status->st_mode)) {
      auto next = open_frame(std::move(child));
      if (!next) return std::unexpected(std::move(next.error()));
      frames.push_back(std::move(*next));  // `frame` is not used past this point
      continue;
    }
    auto differ = entries_differ(source_child, destination_child);
    if (!differ) return std::unexpected(std::move(differ.error()));
    if (*differ) copies.push_back({std::move(child), true});
  }
  return {};
}

// The relative paths are stored as lossy text, so a name that is not valid UTF-8 cannot be
// recovered from the entry.
domain::FolderSyncEntryResult planned_entry(const std::filesystem::path& destination_root, std::string_view relative,
                                            std::string_view action, std::optional<std::string> source,
                                            std::optional<std::string> replaced) {
  domain::FolderSyncEntryResult entry;
  entry.relative_path = encodings::lossy_utf8(relative);
  if (source) entry.source_relative_path = encodings::lossy_utf8(*source);
  entry.action = std::string(action);
  entry.destination_path = path_string(destination_root / std::string(relative));
  if (replaced) entry.replaced_relative_path = encodings::lossy_utf8(*replaced);
  // A deletion creates no folders, so its list stays empty.
  if (action != "delete") entry.created_directories = missing_ancestors(destination_root, relative);
  return entry;
}

// The prefix records which kind of fingerprint was taken, so one of metadata can never equal one
// of content. Moves ask for the metadata kind; copies do so only when modified times are kept.
std::expected<std::string, errors::AppError> intended_fingerprint(const std::filesystem::path& path, bool by_metadata) {
  auto taken = fingerprint_tree(path, !by_metadata);
  if (!taken) return std::unexpected(std::move(taken.error()));
  return (by_metadata ? "metadata:" : "content:") + *taken;
}

std::expected<SyncPlan, errors::AppError> plan_mutation(const std::filesystem::path& destination_root,
                                                        const std::filesystem::path& source_root,
                                                        const MutationRequest& request, ExactNames& names) {
  SyncPlan plan;
  std::vector<domain::FolderSyncEntryResult> moves;
  for (const MovePair& pair : request.moves) {
    // The checks below use the resolved spelling, not `pair.to`, so that they concern the name the
    // entry will get.
    auto spelled = destination_spelling(destination_root, pair.to, names);
    if (!spelled) return std::unexpected(plan_io(std::move(spelled.error())));
    // This comes before the existence checks, so a pair whose two names already agree yields a
    // note, not an error.
    if (same_parts(*spelled, pair.from)) {
      plan.notes.push_back(fmt::format(fmt::runtime(IN_PLACE_ALREADY), encodings::lossy_utf8(*spelled)));
      continue;
    }
    // Both ends are checked before either is looked up, since a linked folder on the way could
    // lead the lookup out of the destination.
    if (auto safe = ensure_no_linked_ancestors(destination_root, pair.from); !safe)
      return std::unexpected(std::move(safe.error()));
    if (auto safe = ensure_no_linked_ancestors(destination_root, *spelled); !safe)
      return std::unexpected(std::move(safe.error()));
    auto from_there = names.exists(destination_root, pair.from);
    if (!from_there) return std::unexpected(plan_io(std::move(from_there.error())));
    if (!*from_there) return std::unexpected(invalid_copy(MOVE_CHANGED));
    auto taken = names.exists(destination_root, *spelled);
    if (!taken) return std::unexpected(plan_io(std::move(taken.error())));
    bool occupied = *taken;
    // The moved entry itself is allowed, so that renaming "a.txt" to "A.txt" is not refused
    // because of the file's own presence. The last argument is empty: unlike a copy, a move gets
    // no allowance for names that other steps will free.
    if (!occupied) {
      const std::string allowed[] = {pair.from};
      auto other = occupied_by_other_than(destination_root, *spelled, allowed, {});
      if (!other) return std::unexpected(plan_io(std::move(other.error())));
      occupied = *other;
    }
    if (occupied)
      return std::unexpected(invalid_copy(fmt::format(fmt::runtime(MOVE_TARGET_TAKEN), encodings::lossy_utf8(pair.from),
                                                      encodings::lossy_utf8(*spelled))));
    domain::FolderSyncEntryResult entry = planned_entry(destination_root, *spelled, "move", pair.from, std::nullopt);
    // The entry is still at its old place, so the fingerprint is taken there.
    auto intended = intended_fingerprint(destination_root / pair.from, true);
    if (!intended) return std::unexpected(std::move(intended.error()));
    entry.intended_fingerprint = std::move(*intended);
    moves.push_back(std::move(entry));
  }

  std::optional<SyncExclusions> exclusions;
  if (request.copy_settings.options) {
    auto built = SyncExclusions::from(request.copy_settings.options);
    if (!built) return std::unexpected(std::move(built.error()));
    exclusions.emplace(std::move(*built));
  }
  // A null pointer means that nothing is excluded. It points into the local `exclusions`, which
  // must therefore stay in place until the planning ends.
  SyncExclusions* excluding = exclusions ? &*exclusions : nullptr;

  std::vector<domain::FolderSyncEntryResult> deletions;
  std::vector<PlannedCopy> copies;
  std::vector<std::pair<std::string, std::string>> attribute_pairs;
  for (const SyncItem& item : request.items) {
    bool source_present = false;
    // A caller that already knows whether the source exists spares the lookup.
    if (item.source_exists) {
      source_present = *item.source_exists;
    } else {
      auto found = names.exists(source_root, item.source);
      if (!found) return std::unexpected(plan_io(std::move(found.error())));
      source_present = *found;
    }
    auto destination_found = names.exists(destination_root, item.destination);
    if (!destination_found) return std::unexpected(plan_io(std::move(destination_found.error())));
    const bool destination_present = *destination_found;
    // An item that is gone on both sides needs no step and leaves no note.
    if (!source_present && !destination_present) continue;
    if (auto safe = ensure_no_linked_ancestors(destination_root, item.destination); !safe)
      return std::unexpected(std::move(safe.error()));
    if (source_present && destination_present) {
      // Two real folders are merged entry by entry. Any other pair is planned as a replacement
      // without comparing the contents, unlike the entries met inside a folder walk.
      if (is_real_folder(source_root / item.source) && is_real_folder(destination_root / item.destination)) {
        if (auto updated = folder_update_items(source_root, destination_root, item, excluding, copies, attribute_pairs);
            !updated)
          return std::unexpected(std::move(updated.error()));
      } else {
        copies.push_back({item, true});
      }
    } else if (source_present) {
      bool expand = false;
      if (excluding && own_folder(source_root / item.source)) {
        auto holds = excluding->holds_excluded(source_root, item.source);
        if (!holds) return std::unexpected(std::move(holds.error()));
        expand = *holds;
      }
      if (expand) {
        if (auto expanded = expanded_creation(source_root, item, *excluding, copies); !expanded)
          return std::unexpected(std::move(expanded.error()));
      } else {
        copies.push_back({item, false});
      }
    } else {
      std::vector<std::string> paths{item.destination};
      if (excluding && is_real_folder(destination_root / item.destination)) {
        auto holds = excluding->holds_excluded(destination_root, item.destination);
        if (!holds) return std::unexpected(std::move(holds.error()));
        if (*holds) {
          // The folder's own path must go first; left in the list, it would delete the whole
          // folder together with the excluded entries it holds.
          paths.clear();
          if (auto expanded = expanded_deletion(destination_root, item.destination, *excluding, paths); !expanded)
            return std::unexpected(std::move(expanded.error()));
        }
      }
      for (const std::string& path : paths)
        deletions.push_back(planned_entry(destination_root, path, "delete", std::nullopt, std::nullopt));
    }
  }

  std::vector<std::string> going;
  for (const auto& entry : deletions) going.push_back(entry.relative_path);
  for (const MovePair& pair : request.moves) going.push_back(pair.from);
  const EntryIdentities away = entry_set(destination_root, going);

  std::vector<domain::FolderSyncEntryResult> copy_entries;
  for (const PlannedCopy& copy : copies) {
    const SyncItem& item = copy.item;
    // A copy lands under the source's name, not under `item.destination`. The two can differ in
    // spelling, which is why the linked ancestors are checked again for this path.
    auto spelled = destination_spelling(destination_root, item.source, names);
    if (!spelled) return std::unexpected(plan_io(std::move(spelled.error())));
    if (auto safe = ensure_no_linked_ancestors(destination_root, *spelled); !safe)
      return std::unexpected(std::move(safe.error()));
    const std::filesystem::path source_path = source_root / item.source;
    auto status = sync_fs::own_status(source_path);
    if (!status) return std::unexpected(plan_io(std::move(status.error())));
    // Only folders, regular files and links can be copied; a socket, FIFO or device ends the
    // planning.
    if (!S_ISDIR(status->st_mode) && !S_ISREG(status->st_mode) && !S_ISLNK(status->st_mode))
      return std::unexpected(special_file_error(item.source));
    std::vector<std::string> allowed;
    if (copy.replaces) allowed.push_back(item.destination);
    // An update may take the place of the entry it replaces. The entries in `away` are passed
    // along as well, because deletions and moves stand ahead of the copies in the plan.
    auto occupied = occupied_by_other_than(destination_root, *spelled, allowed, away);
    if (!occupied) return std::unexpected(plan_io(std::move(occupied.error())));
    if (*occupied)
      return std::unexpected(invalid_copy(fmt::format(fmt::runtime(NAME_CLASH), encodings::lossy_utf8(*spelled))));
    std::optional<std::string> source;
    // Either name is recorded only when it differs from the target. With a source "B.txt" that
    // keeps its spelling and a destination "b.txt", the entry is an update of "B.txt" with "b.txt"
    // as the replaced path and no separate source.
    if (!same_parts(item.source, *spelled)) source = item.source;
    std::optional<std::string> replaced;
    if (copy.replaces && !same_parts(item.destination, *spelled)) replaced = item.destination;
    domain::FolderSyncEntryResult entry = planned_entry(destination_root, *spelled, copy.replaces ? "update" : "create",
                                                        std::move(source), std::move(replaced));
    auto intended = intended_fingerprint(source_path, request.copy_settings.keep_modified_times);
    if (!intended) return std::unexpected(errors::AppError::for_source(std::move(intended.error()), source_path.native(), std::nullopt));
    entry.intended_fingerprint = std::move(*intended);
    copy_entries.push_back(std::move(entry));
  }

  // The order matters: one move, two deletions and three copies take places 0, 1 to 2 and 3 to 5,
  // and attributes follow. A folder mode without write permission, if set earlier, could keep
  // later entries from being placed inside.
  plan.entries = std::move(moves);
  for (auto* group : {&deletions, &copy_entries})
    plan.entries.insert(plan.entries.end(), std::make_move_iterator(group->begin()), std::make_move_iterator(group->end()));
  for (const auto& [source, destination] : attribute_pairs) {
    std::optional<std::string> from;
    if (!same_parts(source, destination)) from = source;
    plan.entries.push_back(planned_entry(destination_root, destination, "attributes", std::move(from), std::nullopt));
  }
  return plan;
}

}  // namespace quorvel::comparison::folder
