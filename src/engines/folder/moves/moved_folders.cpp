/*
 * Derives folder moves from the file moves already recorded in the list. One pass lets the files
 * below a removed folder propose a target under two rules, the same path below the folder or
 * merely the same depth, and counts what lies below each folder. Folders whose proposals agree and
 * whose counts match are paired; exact pairs are named first, with their descendants, and depth
 * pairs fill in the rest. The scan must finish before any pair is accepted, because a later file
 * can still refuse a folder or change a count.
 */
#include "engines/folder/moves/moved_folders.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "engines/folder/moves/move_pairing.hpp"
#include "engines/folder/moves/path_pieces.hpp"

namespace quorvel::comparison::folder_moves {

namespace {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

bool is_folder(const domain::FolderEntryDifference& d, domain::FolderDifferenceType type) {
  return d.entry_type == kind_directory && d.difference_type == type;
}

// A removed folder's one proposed target and how many files support it, or a refusal.
struct Record {
  std::string target;
  std::uint64_t supporting = 0;
  bool refused = false;
};

// Records in the order their folders were first met, so that results never depend on hashing.
class Table {
 public:
  void note(std::string_view folder, std::optional<std::string_view> target) {
    // A first target starts at zero support and is counted by the comparison below, so one file
    // gives 1.
    auto [found, inserted] = positions_.try_emplace(folder, records_.size());
    if (inserted) records_.push_back({folder, target ? Record{std::string(*target), 0, false} : Record{{}, 0, true}});
    Record& record = records_[found->second].second;
    if (target && !record.refused && record.target == *target) {
      ++record.supporting;
    } else {
      // Refusal is final: one file with no target or a different one rules the folder out, even if
      // later files agree again.
      record.refused = true;
    }
  }
  const std::vector<std::pair<std::string_view, Record>>& records() const { return records_; }

 private:
  std::unordered_map<std::string_view, std::size_t> positions_;
  std::vector<std::pair<std::string_view, Record>> records_;
};

// What lies below one folder at any depth; `files` counts everything that is not a directory,
// links too.
struct Counts {
  std::uint64_t entries = 0;
  std::uint64_t files = 0;
};

// Strips the path below the folder from the peer: "b/a/s/y" with rest "/s/y" gives "b/a". A file
// moved to the top, "a/x" to "x", leaves no folder and gives none.
std::optional<std::string_view> exact_target(std::string_view peer, std::string_view rest) {
  if (peer.size() <= rest.size() || !peer.ends_with(rest)) return std::nullopt;
  return peer.substr(0, peer.size() - rest.size());
}

// The peer's ancestor `levels` folders up, when it has that many.
std::optional<std::string_view> depth_target(std::string_view peer, std::size_t levels) {
  std::size_t end = peer.size();
  for (std::size_t k = 0; k < levels; ++k) {
    // Each turn drops one name: "b/t/y" with 2 levels becomes "b/t", then "b". The test for 0
    // keeps `end - 1` from wrapping round.
    const auto slash = end == 0 ? std::string_view::npos : peer.rfind('/', end - 1);
    if (slash == std::string_view::npos) return std::nullopt;
    end = slash;
  }
  return peer.substr(0, end);
}

std::size_t depth(std::string_view path) { return static_cast<std::size_t>(std::ranges::count(path, '/')); }

bool lies_below(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

class Derivation {
 public:
  explicit Derivation(const DifferenceList& differences) : differences_(differences) {
    // The keys are views into the entries' paths, so those must stay unchanged while this object
    // lives. If a path occurs twice, the first entry keeps it.
    for (std::size_t i = 0; i < differences_.size(); ++i) index_.try_emplace(differences_[i].relative_path, i);
  }

  void run() {
    scan();
    Pairs exact = accepted(exact_);
    Pairs by_depth = accepted(by_depth_);
    // Shallow folders come first because outermost() compares a pair only with those already kept.
    sort_by_depth(exact);
    sort_by_depth(by_depth);
    const Pairs outer = outermost(exact);
    for (const auto& [l, r] : with_descendants(outer)) name(l, r);
    // Copies the peers that name() has just set, so this must follow the naming loop.
    for (const auto& [l, r] : outer) {
      differences_[l].move_peer_path = differences_[l].moved_folder_peer;
      differences_[r].move_peer_path = differences_[r].moved_folder_peer;
    }
    for (const auto& [l, r] : by_depth) {
      // A folder that already has a peer keeps it, so exact pairs win over depth pairs and two
      // removed folders cannot claim the same added one.
      if (!differences_[l].moved_folder_peer && !differences_[r].moved_folder_peer) name(l, r);
    }
  }

 private:
  void scan() {
    for (const auto& e : differences_) {
      const std::string_view path = e.relative_path;
      const bool folder = e.entry_type == kind_directory;
      // A deleted file or a link has no peer here, and so refuses every removed folder above it.
      const bool moved = e.difference_type == removed_type && e.entry_type == kind_file && e.move_peer_path;
      const std::optional<std::string_view> peer = moved ? std::optional<std::string_view>(*e.move_peer_path) : std::nullopt;
      std::size_t levels = depth(path);
      // Goes from the top ancestor down. For "a/s/x", `levels` is 2 at "a" with rest "/s/x", then
      // 1 at "a/s" with rest "/x": the number of names to drop from the peer.
      for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        const std::string_view ancestor = path.substr(0, slash);
        const std::string_view rest = path.substr(slash);
        Counts& counts = counts_[ancestor];
        ++counts.entries;
        if (!folder) ++counts.files;
        if (!folder && is_removed_folder(ancestor)) {
          exact_.note(ancestor, peer ? exact_target(*peer, rest) : std::nullopt);
          by_depth_.note(ancestor, peer ? depth_target(*peer, levels) : std::nullopt);
        }
        --levels;
      }
    }
  }

  bool is_removed_folder(std::string_view path) const {
    const auto found = index_.find(path);
    return found != index_.end() && is_folder(differences_[found->second], removed_type);
  }

  Pairs accepted(const Table& table) const {
    Pairs pairs;
    for (const auto& [folder, record] : table.records()) {
      if (record.refused) continue;
      const auto target = index_.find(record.target);
      if (target == index_.end() || !is_folder(differences_[target->second], added_type)) continue;
      const auto from = counts_.find(folder);
      const auto to = counts_.find(record.target);
      // Every file of an unrefused folder supports the target, so `supporting` is also its file
      // count. With equal files, equal entries mean equally many subfolders. `from` needs no
      // check, since scan() counts a folder before noting it.
      if (to == counts_.end() || from->second.entries != to->second.entries || to->second.files != record.supporting) {
        continue;
      }
      pairs.emplace_back(index_.at(folder), target->second);
    }
    return pairs;
  }

  void sort_by_depth(Pairs& pairs) const {
    std::ranges::stable_sort(pairs, {}, [&](const auto& p) { return depth(differences_[p.first].relative_path); });
  }

  Pairs outermost(const Pairs& exact) const {
    Pairs outer;
    for (const auto& pair : exact) {
      const std::string_view path = differences_[pair.first].relative_path;
      const bool inside = std::ranges::any_of(
          outer, [&](const auto& o) { return lies_below(path, differences_[o.first].relative_path); });
      if (!inside) outer.push_back(pair);
    }
    return outer;
  }

  // The outer pairs, then for each the removed folders below its left folder whose counterpart
  // below its right folder is an added folder. Only the entries below each folder are visited.
  Pairs with_descendants(const Pairs& outer) {
    Pairs named = outer;
    if (outer.empty()) return named;
    std::vector<std::size_t> by_path(differences_.size());
    for (std::size_t i = 0; i < by_path.size(); ++i) by_path[i] = i;
    std::ranges::sort(by_path, {}, [&](std::size_t i) -> std::string_view { return differences_[i].relative_path; });
    for (const auto& [a, b] : outer) {
      // With the trailing slash, the paths below the folder form one unbroken run in sorted order,
      // and siblings such as "a-b" or "ab" stay outside it.
      const std::string prefix = fmt::format("{}/", differences_[a].relative_path);
      auto first = std::ranges::lower_bound(by_path, std::string_view(prefix), {},
                                            [&](std::size_t i) -> std::string_view { return differences_[i].relative_path; });
      std::vector<std::size_t> below;
      for (auto it = first; it != by_path.end() && differences_[*it].relative_path.starts_with(prefix); ++it) {
        below.push_back(*it);
      }
      std::ranges::sort(below);
      for (const std::size_t e : below) {
        const std::string_view rest = std::string_view(differences_[e].relative_path).substr(prefix.size());
        const auto found = index_.find(fmt::format("{}/{}", differences_[b].relative_path, rest));
        if (found != index_.end() && is_folder(differences_[e], removed_type) && is_folder(differences_[found->second], added_type)) {
          named.emplace_back(e, found->second);
        }
      }
    }
    return named;
  }

  void name(std::size_t l, std::size_t r) {
    name_moved_folder(differences_, l, r);
    differences_[l].moved_folder_peer = differences_[r].relative_path;
    differences_[r].moved_folder_peer = differences_[l].relative_path;
  }

  const DifferenceList& differences_;
  std::unordered_map<std::string_view, std::size_t> index_;
  std::unordered_map<std::string_view, Counts> counts_;
  Table exact_;
  Table by_depth_;
};

}  // namespace

void annotate_moved_folders(const DifferenceList& differences) { Derivation(differences).run(); }

void name_moved_folder(const DifferenceList& differences, std::size_t removed, std::size_t added) {
  auto& l = differences[removed];
  auto& r = differences[added];
  // With the same parent only the last name changed, so short names suffice. "p/q" to "r/q" has
  // different parents and reads as a move, although the last name is kept.
  if (parent_folder(l.relative_path) == parent_folder(r.relative_path)) {
    l.description = fmt::format("Renamed to {}", file_name(r.relative_path));
    r.description = fmt::format("Renamed from {}", file_name(l.relative_path));
  } else {
    l.description = fmt::format("Moved to {}", r.relative_path);
    r.description = fmt::format("Moved from {}", l.relative_path);
  }
}

}  // namespace quorvel::comparison::folder_moves
