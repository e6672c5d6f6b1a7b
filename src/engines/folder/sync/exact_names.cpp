/*
 * Decides under which spelling an entry exists, where a new one should be written and whether
 * something else already holds its place, on disks that may find one entry under several
 * spellings. A status call tells what the disk finds; the folder listings kept by ExactNames tell
 * how it is really spelled. destination_spelling builds on both, and the occupancy checks compare
 * device and inode instead of names. The kept listings are not refreshed by themselves when a
 * known name is found, so forget has to follow each change to the disk.
 */
#include "engines/folder/sync/exact_names.hpp"

#include <fmt/format.h>

#include <vector>

#include "engines/folder/sync/paths.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::folder {

namespace {

constexpr const char* INSIDE_LINK = "{} is inside a symbolic link; Quorvel never writes through links";

std::string joined(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string joined_relative(const std::string& folder, std::string_view name) {
  return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

// The character after the prefix must be a separator, so "/r/ab" is not under "/r/a". The last
// test serves a folder that ends in a separator itself, such as "/".
bool under(std::string_view path, std::string_view folder) {
  if (!path.starts_with(folder)) return false;
  return path.size() == folder.size() || path[folder.size()] == '/' || (!folder.empty() && folder.back() == '/');
}

// The path's text with a single separator between parts and none at the end.
std::string folder_key(const std::filesystem::path& path) {
  std::string text = path.native();
  std::string key;
  key.reserve(text.size());
  for (char c : text)
    if (c != '/' || key.empty() || key.back() != '/') key += c;
  // The size test keeps the root folder "/" from becoming an empty key.
  if (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

}  // namespace

// A failed listing leaves the earlier one in place. The pointer leads into the map, whose nodes
// don't move when others are added, so it holds until forget erases that folder; a new listing of
// the same folder replaces the set behind it.
std::expected<const std::unordered_set<std::string>*, errors::IoError> ExactNames::listed(const std::string& folder) {
  auto names = disk_->names_in(folder);
  if (!names) return std::unexpected(std::move(names.error()));
  auto& listing = listings_[folder];
  listing = std::unordered_set<std::string>(std::make_move_iterator(names->begin()), std::make_move_iterator(names->end()));
  return &listing;
}

std::expected<bool, errors::IoError> ExactNames::exists(const std::filesystem::path& root, std::string_view relative) {
  std::string folder = folder_key(root);
  const std::vector<std::string_view> parts = path_parts(relative);
  {
    // One status call for the whole path comes first, so that a name the disk finds under no
    // spelling is answered without listing any folder.
    std::string full = folder;
    for (std::string_view part : parts) full = joined(full, part);
    auto status = disk_->own_status(full);
    if (!status) {
      if (is_not_found(status.error())) return false;
      return std::unexpected(std::move(status.error()));
    }
  }
  for (std::string_view part : parts) {
    const std::string name(part);
    const auto known = listings_.find(folder);
    // A name missing from a kept listing may have been created since, so the folder is listed once
    // more before the answer is no. A name found there is taken as it stands: after a rename from
    // "Docs" to "docs", "Docs" would still count as present without forget.
    if (known == listings_.end() || !known->second.contains(name)) {
      auto listing = listed(folder);
      if (!listing) return std::unexpected(std::move(listing.error()));
      if (!(*listing)->contains(name)) return false;
    }
    folder = joined(folder, part);
  }
  return true;
}

void ExactNames::forget(const std::filesystem::path& full) {
  const std::string key = folder_key(full);
  const std::filesystem::path as_path(key);
  if (as_path.has_parent_path() && as_path.has_filename()) {
    const std::string name = as_path.filename().native();
    if (name != "." && name != "..") {
      // Only the one name leaves the parent's listing; its siblings stay known, and a later
      // question about the name lists the parent again.
      if (auto parent = listings_.find(folder_key(as_path.parent_path())); parent != listings_.end())
        parent->second.erase(name);
    }
  }
  // Keys with this prefix stand together in the map, but not all lie below the folder: "/r/a-b"
  // sorts between "/r/a" and "/r/a/x". The loop therefore steps over such neighbours instead of
  // stopping at the first.
  for (auto at = listings_.lower_bound(key); at != listings_.end() && at->first.starts_with(key);) {
    if (under(at->first, key)) at = listings_.erase(at);
    else ++at;
  }
}

std::string folder_name_key(std::string_view name) {
  return encodings::unicode_lowercase(encodings::nfc(encodings::lossy_utf8(name)));
}

std::expected<std::string, errors::IoError> destination_spelling(const std::filesystem::path& root,
                                                                  std::string_view relative, ExactNames& names) {
  const std::vector<std::string_view> parts = path_parts(relative);
  if (parts.size() < 2) return std::string(relative);
  std::string parent;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent = joined_relative(parent, parts[i]);
  auto parent_exists = names.exists(root, parent);
  if (!parent_exists) return std::unexpected(std::move(parent_exists.error()));
  // With the parent present exactly as asked, no folder needs another spelling.
  if (*parent_exists) return std::string(relative);
  const Disk& disk = names.disk();
  std::string result;
  // result holds the folders settled so far, so each part is looked up below the disk's own
  // spelling. With "Docs" on a disk that ignores case, "docs/sub/new.txt" becomes "Docs", then
  // "Docs/sub", then "Docs/sub/new.txt".
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string candidate = joined_relative(result, parts[i]);
    auto exact = names.exists(root, candidate);
    if (!exact) return std::unexpected(std::move(exact.error()));
    if (!*exact) {
      auto status = disk.own_status(root / candidate);
      if (!status && !is_not_found(status.error())) return std::unexpected(std::move(status.error()));
      // A status here means the disk finds the folder under another spelling. Without one the
      // folder is new and keeps the spelling asked for.
      if (status) {
        auto listing = disk.names_in(root / result);
        if (!listing) return std::unexpected(std::move(listing.error()));
        const std::string wanted = folder_name_key(parts[i]);
        for (const std::string& name : *listing) {
          // The key comparison spares a status call for unrelated names. Equal keys alone don't
          // prove one entry, as a disk that heeds case can hold both "Docs" and "docs", so the
          // identity decides.
          if (folder_name_key(name) == wanted && same_entry(root / result / name, root / candidate, disk)) {
            candidate = joined_relative(result, name);
            break;
          }
        }
      }
    }
    result = std::move(candidate);
  }
  return joined_relative(result, parts.back());
}

// An unreadable path gives false, the same as two different entries. In the occupancy check an
// allowed path that can't be read therefore excuses nothing, and the place counts as taken.
bool same_entry(const std::filesystem::path& a, const std::filesystem::path& b, const Disk& disk) {
  auto first = disk.own_status(a);
  if (!first) return false;
  auto second = disk.own_status(b);
  return second && first->st_dev == second->st_dev && first->st_ino == second->st_ino;
}

std::expected<bool, errors::IoError> occupied_by_other_than(const std::filesystem::path& root, std::string_view relative,
                                                            std::span<const std::string> allowed,
                                                            const EntryIdentities& ignored, const Disk& disk) {
  const std::filesystem::path full = root / std::string(relative);
  auto status = disk.own_status(full);
  if (!status) {
    if (is_not_found(status.error())) return false;
    return std::unexpected(std::move(status.error()));
  }
  if (!ignored.empty()) {
    if (auto again = disk.own_status(full);
        again && ignored.contains({static_cast<std::uint64_t>(again->st_dev), static_cast<std::uint64_t>(again->st_ino)}))
      return false;
  }
  // Changing "readme.md" to "README.md" on a disk that ignores case finds the entry itself at the
  // new name; listing the old path as allowed keeps it from blocking its own move.
  for (const std::string& path : allowed)
    if (same_entry(full, root / path, disk)) return false;
  return true;
}

std::expected<bool, errors::IoError> occupied_by_other(const std::filesystem::path& root, std::string_view relative,
                                                       std::span<const std::string> allowed, const Disk& disk) {
  return occupied_by_other_than(root, relative, allowed, EntryIdentities{}, disk);
}

std::expected<void, errors::AppError> ensure_no_linked_ancestors(const std::filesystem::path& root,
                                                                 std::string_view relative, const Disk& disk) {
  auto linked = has_linked_ancestor(root, relative, disk);
  if (!linked) return std::unexpected(errors::AppError::io(std::move(linked.error())));
  if (*linked) return std::unexpected(invalid_copy(fmt::format(INSIDE_LINK, encodings::lossy_utf8(relative))));
  return {};
}

}  // namespace quorvel::comparison::folder
