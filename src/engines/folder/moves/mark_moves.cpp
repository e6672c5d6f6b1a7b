/*
 * Finds removed and added files with equal content digests and rewrites both records as a move or
 * rename. Sizes narrow the files first, then digests are fetched, and pairs are chosen in three
 * passes: digests held by one file on each side, then equal digest and file name, then equal
 * digest alone. Added files that a pass cannot place go on to the next, while the pairing object
 * remembers which removed files are taken and where their folders' files went. The records are
 * written after the last pass.
 */
#include "engines/folder/moves/mark_moves.hpp"

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "engines/folder/moves/move_pairing.hpp"
#include "engines/folder/moves/path_pieces.hpp"
#include "base/encodings/unicode_properties.hpp"

namespace quorvel::comparison::folder_moves {

namespace {


bool is_file(const domain::FolderEntryDifference& d, domain::FolderDifferenceType type) {
  return d.difference_type == type && d.entry_type == kind_file;
}

// Absent and zero sizes both become none, which keeps empty files out: they all have the same
// contents, so a match would mean nothing.
std::optional<std::uint64_t> countable_size(const std::optional<std::uint64_t>& size) {
  return size && *size != 0 ? size : std::nullopt;
}

using IndexLists = std::unordered_map<std::string, std::vector<std::size_t>>;
using Deferred = std::vector<std::pair<std::size_t, std::string>>;

// Keeps a later pass from offering a removed file twice. A list may end up empty but stays in the
// map; `choose` answers none for it.
void drop_paired(IndexLists& lists, const MovePairing& pairing) {
  for (auto& [digest, list] : lists) std::erase_if(list, [&](std::size_t r) { return pairing.paired(r); });
}

// The zero byte keeps the parts apart: digest "ab" with name "c" and digest "a" with name "bc"
// must not give the same key.
std::string name_key(std::string_view digest, std::string_view name) {
  std::string key(digest);
  key.push_back('\0');
  key.append(name);
  return key;
}

// Parent folders are compared exactly, so Docs/x.txt to docs/x.txt is a move. Lowercased names are
// compared only within one folder, to tell a change of letter case from a real new name.
void write_pair(domain::FolderEntryDifference& removed, domain::FolderEntryDifference& added) {
  const std::string_view from = removed.relative_path;
  const std::string_view to = added.relative_path;
  if (parent_folder(from) != parent_folder(to)) {
    removed.description = fmt::format("Moved to {}", to);
    added.description = fmt::format("Moved from {}", from);
  } else if (encodings::unicode_lowercase(std::string(file_name(from))) !=
             encodings::unicode_lowercase(std::string(file_name(to)))) {
    removed.description = fmt::format("Renamed to {}", file_name(to));
    added.description = fmt::format("Renamed from {}", file_name(from));
  } else {
    removed.description = fmt::format("Renamed to {} (letter case only)", file_name(to));
    added.description = fmt::format("Renamed from {} (letter case only)", file_name(from));
  }
  removed.move_peer_path = added.relative_path;
  added.move_peer_path = removed.relative_path;
}

}  // namespace

// The sizes of both sides are collected before any file is picked, because a partner may stand
// earlier or later in the list. With removed sizes 10 and 20 and added sizes 20 and 30, only the
// two files of size 20 are wanted.
DigestsWanted digests_wanted(const DifferenceList& differences) {
  std::unordered_set<std::uint64_t> added_sizes;
  std::unordered_set<std::uint64_t> removed_sizes;
  for (const auto& d : differences) {
    if (is_file(d, added_type)) {
      if (const auto size = countable_size(d.right_size)) added_sizes.insert(*size);
    } else if (is_file(d, removed_type)) {
      if (const auto size = countable_size(d.left_size)) removed_sizes.insert(*size);
    }
  }
  DigestsWanted wanted;
  for (std::size_t i = 0; i < differences.size(); ++i) {
    const auto size = countable_size(differences[i].left_size);
    if (is_file(differences[i], removed_type) && size && added_sizes.contains(*size)) wanted.removed.push_back(i);
  }
  for (std::size_t i = 0; i < differences.size(); ++i) {
    const auto size = countable_size(differences[i].right_size);
    if (is_file(differences[i], added_type) && size && removed_sizes.contains(*size)) wanted.added.push_back(i);
  }
  return wanted;
}

std::expected<void, errors::AppError> mark_moves(const DifferenceList& differences,
                                                 const DigestSource& digests) {
  const DigestsWanted wanted = digests_wanted(differences);
  IndexLists removed_by_digest;
  for (const std::size_t i : wanted.removed) {
    auto digest = digests(i, Side::left);
    if (!digest) return std::unexpected(std::move(digest.error()));
    if (*digest) removed_by_digest[std::move(**digest)].push_back(i);
  }
  if (removed_by_digest.empty()) return {};

  Deferred added_with_digest;
  // The keys are views into the strings of `added_with_digest`, so counting has to wait until that
  // vector has stopped growing; a reallocation could leave them dangling.
  std::unordered_map<std::string_view, std::size_t> added_count;
  for (const std::size_t i : wanted.added) {
    auto digest = digests(i, Side::right);
    if (!digest) return std::unexpected(std::move(digest.error()));
    if (*digest) added_with_digest.emplace_back(i, std::move(**digest));
  }
  for (const auto& [index, digest] : added_with_digest) ++added_count[digest];

  MovePairing pairing;
  Deferred first_deferred;
  // A digest with one file on each side needs no choice, whatever the names. These pairs come
  // first so that their folders already count as usual destinations when `choose` breaks ties
  // below.
  for (const auto& [a, digest] : added_with_digest) {
    const auto found = removed_by_digest.find(digest);
    if (found != removed_by_digest.end() && found->second.size() == 1 && added_count[digest] == 1) {
      pairing.pair(differences, found->second.front(), a);
    } else {
      first_deferred.emplace_back(a, digest);
    }
  }
  drop_paired(removed_by_digest, pairing);

  // Built from what the first pass left. Indexes within a list stay in ascending order, which
  // matters because `choose` looks only at a limited number of leading candidates.
  IndexLists by_digest_and_name;
  for (const auto& [digest, list] : removed_by_digest) {
    for (const std::size_t r : list) {
      by_digest_and_name[name_key(digest, file_name(differences[r].relative_path))].push_back(r);
    }
  }
  Deferred second_deferred;
  // Added files pick in list order, so the earlier of two rivals gets the better match.
  for (auto& [a, digest] : first_deferred) {
    const std::string_view target = differences[a].relative_path;
    const auto found = by_digest_and_name.find(name_key(digest, file_name(target)));
    const auto r = found == by_digest_and_name.end() ? std::nullopt : pairing.choose(differences, found->second, target);
    if (r) {
      pairing.pair(differences, *r, a);
    } else {
      second_deferred.emplace_back(a, std::move(digest));
    }
  }
  // `choose` took its picks out of the name lists only; the digest lists still hold them.
  drop_paired(removed_by_digest, pairing);

  // Here `choose` shrinks the digest list itself, so no file is picked twice. Added files that
  // find nothing left keep their records.
  for (const auto& [a, digest] : second_deferred) {
    const auto found = removed_by_digest.find(digest);
    if (found == removed_by_digest.end()) continue;
    if (const auto r = pairing.choose(differences, found->second, differences[a].relative_path)) {
      pairing.pair(differences, *r, a);
    }
  }

  for (const auto& [r, a] : pairing.pairs()) write_pair(differences[r], differences[a]);
  return {};
}

DigestSource archive_digest_source(const std::vector<domain::FolderEntryDifference>& differences) {
  // The hashes sit in shared storage, so the returned function outlives the list, and copies of it
  // do not copy the hashes again.
  auto hashes = std::make_shared<std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>>();
  hashes->reserve(differences.size());
  for (const auto& d : differences) hashes->emplace_back(d.left_hash, d.right_hash);
  return [hashes](std::size_t index, Side side) -> Digest {
    if (index >= hashes->size()) return std::optional<std::string>();
    const auto& [left, right] = (*hashes)[index];
    return side == Side::left ? left : right;
  };
}

}  // namespace quorvel::comparison::folder_moves
