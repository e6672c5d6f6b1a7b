/*
 * Stands in for a real disk in tests by answering the Disk calls from a map in memory. A test
 * first builds a tree with folder, file, link and fifo, which all go through add. Building and
 * lookup both turn a path into a key made from the folder_name_key of each part, so spellings that
 * share a key meet at one node, while the node keeps the spelling last written. Lookups go through
 * find, which resolves a link by starting again at its target.
 */
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engines/folder/sync/disk.hpp"
#include "engines/folder/sync/exact_names.hpp"

namespace quorvel::comparison::folder::testing {

// A disk in memory that finds names whatever their letter case or Unicode form, as the desktop
// platform's usual disks do, and lists them as they were written. Paths are absolute, "/" apart.
class FakeDisk final : public Disk {
 public:
  struct Node {
    std::string name;
    // Only the file-type bits; status_of adds the permissions.
    mode_t type = S_IFDIR;
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    std::string target;  // a link's target: an absolute path on this disk
  };

  // The root sits under the empty key, which is what "/" reduces to, so find reaches it like other
  // nodes.
  FakeDisk() { nodes_[""] = Node{"", S_IFDIR, 0, next_inode_++, {}}; }

  void folder(const std::string& path) { add(path, S_IFDIR, 0, {}); }
  void file(const std::string& path, std::uint64_t size = 0) { add(path, S_IFREG, size, {}); }
  void link(const std::string& path, const std::string& target) { add(path, S_IFLNK, 0, target); }
  void fifo(const std::string& path) { add(path, S_IFIFO, 0, {}); }
  std::optional<std::uint64_t> free = std::nullopt;
  // Mutable because names_in is const; calls that end in an error are not counted.
  mutable int listings = 0;

  std::expected<struct stat, errors::IoError> own_status(const std::filesystem::path& path) const override {
    const Node* node = find(path.native(), false);
    if (node == nullptr) return std::unexpected(errors::IoError::from_errno(ENOENT));
    return status_of(*node);
  }
  std::expected<struct stat, errors::IoError> status(const std::filesystem::path& path) const override {
    const Node* node = find(path.native(), true);
    if (node == nullptr) return std::unexpected(errors::IoError::from_errno(ENOENT));
    return status_of(*node);
  }
  std::expected<std::vector<std::string>, errors::IoError> names_in(const std::filesystem::path& path) const override {
    const Node* node = find(path.native(), true);
    if (node == nullptr) return std::unexpected(errors::IoError::from_errno(ENOENT));
    if (node->type != S_IFDIR) return std::unexpected(errors::IoError::from_errno(ENOTDIR));
    ++listings;
    std::vector<std::string> names;
    const std::string prefix = key_of(path.native(), true);
    // The root's own key has an empty parent too, so without the second test the root would list
    // itself. Names come out in key order, not in the order of their written spelling.
    for (const auto& [key, child] : nodes_)
      if (parent_key(key) == prefix && !key.empty()) names.push_back(child.name);
    return names;
  }
  std::optional<std::uint64_t> free_bytes(const std::filesystem::path&) const override { return free; }

 private:
  // Empty and "." parts drop out, so "/a//./b/" gives a and b; ".." stays as an ordinary name.
  static std::vector<std::string> parts(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      const std::string part = path.substr(start, end - start);
      if (!part.empty() && part != ".") out.push_back(part);
      start = end + 1;
    }
    return out;
  }
  static std::string key_of(const std::string& path, bool) {
    std::string key;
    for (const std::string& part : parts(path)) key += "/" + folder_name_key(part);
    return key;
  }
  // "/a/b" gives "/a", and "/a" gives the empty key of the root.
  static std::string parent_key(const std::string& key) {
    const std::size_t slash = key.rfind('/');
    return slash == std::string::npos ? std::string() : key.substr(0, slash);
  }
  // Missing parents become folders and existing ones are left alone. The last part is replaced
  // even when it exists: it takes the new spelling and type and a fresh inode, while nodes below
  // it stay. An empty path changes nothing.
  void add(const std::string& path, mode_t type, std::uint64_t size, const std::string& target) {
    const std::vector<std::string> names = parts(path);
    std::string key;
    for (std::size_t i = 0; i < names.size(); ++i) {
      key += "/" + folder_name_key(names[i]);
      const bool last = i + 1 == names.size();
      if (!nodes_.contains(key) || last)
        nodes_[key] = Node{names[i], last ? type : S_IFDIR, last ? size : 0, next_inode_++, last ? target : ""};
    }
  }
  const Node* find(const std::string& path, bool follow_last) const {
    const std::vector<std::string> names = parts(path);
    std::string key;
    for (std::size_t i = 0; i < names.size(); ++i) {
      key += "/" + folder_name_key(names[i]);
      const auto at = nodes_.find(key);
      if (at == nodes_.end()) return nullptr;
      const bool last = i + 1 == names.size();
      // With a link "/l" to "/t", looking up "/l/x" starts again as "/t/x". A link in last place
      // is returned itself unless follow_last is set, which is the difference between own_status
      // and status.
      if (at->second.type == S_IFLNK && (!last || follow_last)) {
        std::string rest = at->second.target;
        for (std::size_t j = i + 1; j < names.size(); ++j) rest += "/" + names[j];
        return find(rest, follow_last);
      }
      // Nothing can stand below a file, so the lookup ends as if the name were absent.
      if (!last && at->second.type != S_IFDIR) return nullptr;
    }
    const auto at = nodes_.find(key);
    return at == nodes_.end() ? nullptr : &at->second;
  }
  // Every entry shares one device number, so the inode alone tells entries apart; times stay zero.
  static struct stat status_of(const Node& node) {
    struct stat status {};
    status.st_mode = node.type | 0644;
    status.st_size = static_cast<off_t>(node.size);
    status.st_ino = node.inode;
    status.st_dev = 7;
    status.st_nlink = 1;
    return status;
  }

  std::map<std::string, Node> nodes_;
  std::uint64_t next_inode_ = 1;
};

}  // namespace quorvel::comparison::folder::testing
