/*
 * Prepares scanned member tables so that packaging habits do not show up as differences. Folders
 * that one side lists and the other merely implies are added, Mac companion files and the folders
 * they leave empty are removed, and a single top folder can be taken off so that its contents are
 * compared from the root. The steps work on the tables in place and rely on their sorted order, in
 * which the members below a folder stand together. The unwrapping step also returns a map back to
 * the old paths, which are needed to find members in the archive.
 */
#include "engines/archive/scan/cleaning.hpp"

#include <algorithm>
#include <set>

namespace quorvel::comparison::archive {

namespace {

constexpr std::string_view mac_folder = "__MACOSX";

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

// Ignores the case of ASCII letters, so __macosx matches too. The lengths must be equal, which
// keeps out longer names such as __MACOSXX.
bool is_mac_folder_name(std::string_view component) {
  if (component.size() != mac_folder.size()) return false;
  for (std::size_t i = 0; i < component.size(); ++i) {
    char c = component[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != mac_folder[i]) return false;
  }
  return true;
}

std::string_view first_component(std::string_view path) { return path.substr(0, path.find('/')); }

bool has_member_below(const EntryTable& entries, const std::string& prefix) {
  // The first key not below the prefix is the only one to look at: if it does not start with the
  // prefix, no key does.
  auto at = entries.lower_bound(prefix);
  return at != entries.end() && at->first.starts_with(prefix);
}

}  // namespace

void add_implied_folders(EntryTable& entries, const EntryTable& other) {
  std::vector<std::string> implied;
  // Both tables are in the same order, so one walk through `entries` finds every path of `other`.
  auto at = entries.begin();
  for (const auto& [path, entry] : other) {
    // The comparison result is carried out of the loop below, so it means something only while the
    // walk has not reached the end. That is why the end is tested first.
    int order = -1;
    while (at != entries.end() && (order = at->first.compare(path)) < 0) ++at;
    if (at != entries.end() && order == 0) continue;
    // The added slash keeps docsx/a from counting as a member below docs.
    if (has_member_below(entries, path + "/")) implied.push_back(path);
  }
  // The entry is a folder whatever the other side has there. If docs is a file there and
  // docs/a.txt exists here, the two sides now meet as file against folder.
  for (std::string& path : implied) entries.emplace(std::move(path), directory_entry());
}

// Works in two passes: companions whose file exists are found first, then the folders that hold
// nothing but left-out members. The second pass depends on the finished first one.
std::unordered_set<std::string> mac_metadata(const std::vector<std::pair<std::string, bool>>& pairs) {
  std::set<std::string, std::less<>> paths;
  std::unordered_set<std::string> folders;
  for (const auto& [path, folder] : pairs) {
    std::string trimmed(without_trailing_slashes(path));
    if (folder) folders.insert(trimmed);
    paths.insert(std::move(trimmed));
  }
  std::unordered_set<std::string> left_out;
  for (const std::string& path : paths) {
    const std::size_t slash = path.rfind('/');
    std::string_view parent = slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash);
    const std::string_view base = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    // A bare ._ has no name after the prefix, so it is kept as an ordinary file.
    if (base.size() < 3 || !base.starts_with("._")) continue;
    const std::string_view rest = base.substr(2);
    // Companions under the Mac folder mirror the real tree, so the top component is cut off:
    // __MACOSX/src/._main.c has the parent src and belongs to src/main.c.
    if (is_mac_folder_name(first_component(parent))) {
      const std::size_t cut = parent.find('/');
      parent = cut == std::string_view::npos ? std::string_view() : parent.substr(cut + 1);
    }
    std::string target;
    // The name ._. belongs to the folder it lies in: a/._. looks for a, and at the top it stands
    // for the root, which needs no entry of its own.
    if (rest == ".")
      target = parent.empty() ? std::string(".") : std::string(parent);
    else
      target = parent.empty() ? std::string(rest) : std::string(parent) + "/" + std::string(rest);
    if (target == "." || paths.contains(target)) left_out.insert(path);
  }
  std::vector<std::string> candidates;
  for (const std::string& path : paths)
    if (is_mac_folder_name(first_component(path)) && folders.contains(path) && !left_out.contains(path))
      candidates.push_back(path);
  // Deepest folders come first, so that __MACOSX/d is already left out when __MACOSX is checked.
  // In the other order the outer folder would seem to hold something.
  std::stable_sort(candidates.begin(), candidates.end(), [](const std::string& a, const std::string& b) {
    return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
  });
  for (const std::string& folder : candidates) {
    const std::string prefix = folder + "/";
    bool emptied = true;
    // Sorted order puts all paths below the folder in one run. A folder with no paths below it
    // passes as emptied too.
    for (auto at = paths.lower_bound(prefix); at != paths.end() && at->starts_with(prefix); ++at)
      if (!left_out.contains(*at)) {
        emptied = false;
        break;
      }
    if (emptied) left_out.insert(folder);
  }
  return left_out;
}

namespace {

// Whether a path could be Mac metadata or hold it: a "._" name, or under a "__MACOSX" folder.
bool may_be_mac_metadata(std::string_view path) {
  path = without_trailing_slashes(path);
  const std::size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return (base.size() >= 3 && base.starts_with("._")) || is_mac_folder_name(first_component(path));
}

}  // namespace

void leave_out_mac_metadata(EntryTable& entries) {
  // Spares the copying for tables without such names. The test is wider than the real rule, so
  // returning here cannot miss a member.
  if (std::none_of(entries.begin(), entries.end(), [](const auto& item) { return may_be_mac_metadata(item.first); })) return;
  std::vector<std::pair<std::string, bool>> pairs;
  pairs.reserve(entries.size());
  for (const auto& [path, entry] : entries) pairs.emplace_back(std::string(without_trailing_slashes(path)), entry.kind == kind_directory);
  const auto left_out = mac_metadata(pairs);
  if (left_out.empty()) return;
  // The set holds paths without trailing slashes, so each key is trimmed the same way before the
  // lookup.
  std::erase_if(entries, [&](const auto& item) { return left_out.contains(std::string(without_trailing_slashes(item.first))); });
}

std::optional<std::string> single_folder(const EntryTable& entries, const EntryTable& other) {
  if (entries.empty() || other.empty()) return std::nullopt;
  // Any member would do for the candidate, since all of them must share the first component.
  const std::string candidate(first_component(entries.begin()->first));
  const std::string prefix = candidate + "/";
  bool below = false;
  for (const auto& [path, entry] : entries) {
    if (path == candidate) {
      if (entry.kind != kind_directory) return std::nullopt;
    } else if (path.starts_with(prefix)) {
      below = true;
    } else {
      return std::nullopt;
    }
  }
  // A lone empty folder is not unwrapped, as nothing would be left to compare.
  if (!below) return std::nullopt;
  // If the other side uses the name as well, the paths already line up, and unwrapping one side
  // would pull them apart.
  if (other.contains(candidate) || has_member_below(other, prefix)) return std::nullopt;
  return candidate;
}

void note_unwrapped_folder(std::string_view side, const std::optional<std::string>& folder,
                           std::vector<warnings::SourceWarning>& warnings) {
  if (!folder) return;
  warnings.push_back(warnings::SourceWarning::plain("Every member of the " + std::string(side) + " archive is in its folder " +
                                                    std::string(without_trailing_slashes(*folder)) +
                                                    ", which is compared as the archive itself, so the folder's name is not "
                                                    "compared"));
}

UnwrappedPaths unwrap_folder(EntryTable& entries, const std::string& folder) {
  const std::string prefix = folder + "/";
  EntryTable rebuilt;
  UnwrappedPaths paths;
  for (auto& [path, entry] : entries) {
    // The folder's own entry has no place at the root and is dropped, while pkg/sub/b becomes
    // sub/b.
    if (path == folder) continue;
    std::string renamed = path.starts_with(prefix) ? path.substr(prefix.size()) : path;
    // The new path is copied here before the next line moves it into the table, so the two lines
    // cannot be swapped.
    paths.emplace(renamed, path);
    rebuilt.insert_or_assign(std::move(renamed), std::move(entry));
  }
  entries = std::move(rebuilt);
  return paths;
}

}  // namespace quorvel::comparison::archive
