/*
 * Words the differences in permissions, owner and extended attributes between two paths as short
 * sentences. A sentence comes back only when both sides were read and differ, so equal values and
 * unreadable ones look alike to the caller. The functions share no state and may be called in any
 * order. Names from the system go through lossy UTF-8 to keep each sentence valid text.
 */
#include "engines/folder/comparison/metadata_notes.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "base/platform/file_system.hpp"

namespace quorvel::comparison::folder {

namespace {

// Room for the strings of one account record. A record that needs more makes the lookup fail, and
// the number of the account is shown instead.
constexpr std::size_t name_buffer_bytes = 4'096;
constexpr std::size_t named_attributes = 3;
// Attributes the system itself keeps on files; they say nothing about the files' contents.
constexpr std::string_view skipped_attributes[] = {"com.apple.macl", "com.apple.provenance"};

// The reentrant lookup fills the local buffer, so calls on several threads share no record. An
// unknown id is no error: the call returns 0 and leaves found null. The name points into the
// buffer and has to be copied before the function returns.
std::string user_name(uid_t id) {
  std::vector<char> buffer(name_buffer_bytes, '\0');
  passwd record{};
  passwd* found = nullptr;
  if (::getpwuid_r(id, &record, buffer.data(), buffer.size(), &found) != 0 || found == nullptr || found->pw_name == nullptr)
    return std::to_string(id);
  return encodings::lossy_utf8(found->pw_name);
}

std::string group_name(gid_t id) {
  std::vector<char> buffer(name_buffer_bytes, '\0');
  group record{};
  group* found = nullptr;
  if (::getgrgid_r(id, &record, buffer.data(), buffer.size(), &found) != 0 || found == nullptr || found->gr_name == nullptr)
    return std::to_string(id);
  return encodings::lossy_utf8(found->gr_name);
}

// None means that the names could not be listed, which is not the same as an empty map. An
// attribute whose value cannot be read is left out, as if the path did not have it.
std::optional<std::map<std::string, std::string>> attributes(const std::string& path) {
  const auto names = platform::extended_attribute_names(path);
  if (!names) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> kept;
  for (const std::string& name : *names) {
    if (std::find(std::begin(skipped_attributes), std::end(skipped_attributes), name) != std::end(skipped_attributes))
      continue;
    auto value = platform::extended_attribute(path, name);
    if (!value) continue;
    kept.emplace_back(encodings::lossy_utf8(name), std::move(*value));
  }
  // Different raw names can become equal once made valid UTF-8. The stable sort keeps those in
  // listing order, and the last of them wins in the map.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::map<std::string, std::string> map;
  for (auto& [name, value] : kept) map[std::move(name)] = std::move(value);
  return map;
}

}  // namespace

std::optional<std::string> permissions_change(std::uint32_t left, std::uint32_t right) {
  if (left == right) return std::nullopt;
  // Mode bits 0644 and 0755 give "Permissions changed from 644 to 755".
  return fmt::format("Permissions changed from {:03o} to {:03o}", left, right);
}

std::optional<std::string> owner_change(const std::string& left_path, const std::string& right_path) {
  struct stat left{};
  struct stat right{};
  // lstat reports on a symbolic link itself; stat would give the owner of its target.
  if (::lstat(left_path.c_str(), &left) != 0 || ::lstat(right_path.c_str(), &right) != 0) return std::nullopt;
  // Ids are compared, not names, so equal owners cost no account lookup.
  if (left.st_uid == right.st_uid && left.st_gid == right.st_gid) return std::nullopt;
  return fmt::format("Owner changed from {}:{} to {}:{}", user_name(left.st_uid), group_name(left.st_gid),
                     user_name(right.st_uid), group_name(right.st_gid));
}

std::optional<std::string> extended_attributes_change(const std::string& left_path, const std::string& right_path) {
  const auto left = attributes(left_path);
  if (!left) return std::nullopt;
  const auto right = attributes(right_path);
  if (!right || *left == *right) return std::nullopt;
  std::set<std::string> differing;
  // This pass finds changed attributes and those only on the left; the next adds those only on the
  // right. The set keeps the names sorted.
  for (const auto& [name, value] : *left)
    if (const auto other = right->find(name); other == right->end() || other->second != value) differing.insert(name);
  for (const auto& [name, value] : *right)
    if (!left->contains(name)) differing.insert(name);
  std::vector<std::string> names(differing.begin(), differing.end());
  // Five differing names give the first three and "and 2 more".
  if (names.size() <= named_attributes) return fmt::format("Extended attributes differ: {}", fmt::join(names, ", "));
  return fmt::format("Extended attributes differ: {}, and {} more",
                     fmt::join(names.begin(), names.begin() + named_attributes, ", "), names.size() - named_attributes);
}

}  // namespace quorvel::comparison::folder
