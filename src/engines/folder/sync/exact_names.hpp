#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "engines/folder/sync/disk.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder {

// Exact folder listings, so that an entry counts as present only under exactly the spelling asked
// for, on disks that find "Docs/Read.md" for "docs/README.md". One per step, on one thread.
class ExactNames {
 public:
  explicit ExactNames(const Disk& disk = real_disk()) : disk_(&disk) {}

  // Whether root/relative exists with every part spelled exactly so.
  std::expected<bool, errors::IoError> exists(const std::filesystem::path& root, std::string_view relative);
  // Drops what is known of a path that was created, replaced, moved or removed.
  void forget(const std::filesystem::path& full);
  const Disk& disk() const noexcept { return *disk_; }

 private:
  std::expected<const std::unordered_set<std::string>*, errors::IoError> listed(const std::string& folder);

  const Disk* disk_;
  std::map<std::string, std::unordered_set<std::string>> listings_;
};

// An entry's identity: its device and inode numbers, links not followed.
using EntryIdentity = std::pair<std::uint64_t, std::uint64_t>;
struct EntryIdentityHash {
  std::size_t operator()(const EntryIdentity& identity) const noexcept {
    return std::hash<std::uint64_t>{}(identity.first * 0x9E3779B97F4A7C15ULL ^ identity.second);
  }
};
using EntryIdentities = std::unordered_set<EntryIdentity, EntryIdentityHash>;

// The NFC lower-case form under which two folder names are candidates for one entry.
std::string folder_name_key(std::string_view name);

// The relative path to write an entry under: its folders spelled as the disk already spells them,
// its own name as asked.
std::expected<std::string, errors::IoError> destination_spelling(const std::filesystem::path& root,
                                                                  std::string_view relative, ExactNames& names);

// Both paths readable (links not followed) with one device and inode.
bool same_entry(const std::filesystem::path& a, const std::filesystem::path& b, const Disk& disk = real_disk());

// Whether something the disk finds at root/relative is none of the allowed entries and none of
// the ignored identities.
std::expected<bool, errors::IoError> occupied_by_other_than(const std::filesystem::path& root, std::string_view relative,
                                                            std::span<const std::string> allowed,
                                                            const EntryIdentities& ignored,
                                                            const Disk& disk = real_disk());
std::expected<bool, errors::IoError> occupied_by_other(const std::filesystem::path& root, std::string_view relative,
                                                       std::span<const std::string> allowed,
                                                       const Disk& disk = real_disk());

// Refuses a relative path below a symbolic link of the root's tree.
std::expected<void, errors::AppError> ensure_no_linked_ancestors(const std::filesystem::path& root,
                                                                 std::string_view relative,
                                                                 const Disk& disk = real_disk());

}  // namespace quorvel::comparison::folder
