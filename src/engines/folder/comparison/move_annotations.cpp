/*
 * Finds removed and added files that belong together and marks them as moves, similar peers or
 * moved folders. The searches know a file only by its index in the difference list; the callbacks
 * here turn the index into a pair key, the key into a scanned entry, and the entry into a digest
 * or a line signature. The key list must therefore run in step with the differences. The entry
 * maps are only read, and the marks go into the differences.
 */
#include "engines/folder/comparison/move_annotations.hpp"

#include <atomic>

#include <tbb/parallel_for.h>

#include "engines/folder/moves/mark_moves.hpp"
#include "engines/folder/moves/moved_folders.hpp"
#include "engines/folder/moves/similar_files.hpp"
#include "base/errors/cancelled_error.hpp"

namespace quorvel::comparison::folder {

namespace {

namespace moves = folder_moves;
using Entries = EntryMap;

// The index is not checked, so it must lie within pair_keys. Null means that this side has no
// entry under the key.
const Entry* entry_of(const Entries& entries, const std::vector<std::string>& pair_keys, std::size_t index) {
  const auto found = entries.find(pair_keys[index]);
  return found == entries.end() ? nullptr : &found->second;
}

// The search asks for digests one at a time; hashing its files on the pool first lets it find
// them in the digest cache. Failures are left for the search to meet again. Whether any file
// gave a digest.
bool hash_ahead(const std::vector<std::size_t>& indices, const Entries& entries, const std::vector<std::string>& pair_keys,
                const CancelCheck& cancelled) {
  // Several threads may set the flag. Relaxed stores are enough, because parallel_for has joined
  // them all before the flag is read.
  std::atomic<bool> any{false};
  try {
    tbb::parallel_for(std::size_t{0}, indices.size(), [&](std::size_t k) {
      // The loop is not broken off on a cancellation; its remaining steps just return without
      // reading a file.
      if (cancelled && cancelled()) return;
      const Entry* entry = entry_of(entries, pair_keys, indices[k]);
      if (entry && entry_hash_counting(*entry, cancelled, nullptr)) any.store(true, std::memory_order_relaxed);
    });
  } catch (...) {
    // Only a head start is lost.
  }
  return any.load();
}

}  // namespace

std::expected<void, errors::AppError> annotate_moves(const moves::DifferenceList& differences,
                                                     const std::vector<std::string>& pair_keys, const Entries& left,
                                                     const Entries& right, const CancelCheck& cancelled) {
  // A file that cannot be hashed simply takes no part, unless the failure is the cancellation.
  const moves::DigestSource digests = [&](std::size_t index, moves::Side side) -> moves::Digest {
    const Entry* entry = entry_of(side == moves::Side::left ? left : right, pair_keys, index);
    // An empty optional tells the search to pass over this file, whereas an unexpected value ends
    // the search.
    if (!entry) return std::optional<std::string>();
    auto digest = entry_hash_counting(*entry, cancelled, nullptr);
    if (digest) return std::optional(std::move(*digest));
    // The error itself is not looked at. The cancel check is asked again, and any failure met
    // while it answers yes is passed on as the end of the search.
    if (cancelled && cancelled()) return std::unexpected(std::move(digest.error()));
    return std::optional<std::string>();
  };
  const moves::DigestsWanted wanted = moves::digests_wanted(differences);
  // Without a digest on the removed side no two digests can be equal, so the added files are then
  // not hashed ahead.
  if (hash_ahead(wanted.removed, left, pair_keys, cancelled)) hash_ahead(wanted.added, right, pair_keys, cancelled);
  return moves::mark_moves(differences, digests);
}

std::expected<void, errors::AppError> annotate_similar_files(const moves::DifferenceList& differences,
                                                             const std::vector<std::string>& pair_keys,
                                                             const Entries& left, const Entries& right,
                                                             const CancelCheck& cancelled) {
  const moves::SignatureSource signatures = [&](std::size_t index, moves::Side side) -> std::optional<moves::LineSignature> {
    const Entry* entry = entry_of(side == moves::Side::left ? left : right, pair_keys, index);
    // Archive members and snapshot records have no file here.
    if (!entry || entry->off_disk()) return std::nullopt;
    // The size limit and the cancel check go along, so one huge file cannot hold up the search.
    return moves::read_line_signature(entry->path, moves::similar_file_limit, cancelled);
  };
  auto searched = moves::annotate_similar_files(differences, signatures, cancelled);
  if (!searched) return std::unexpected(std::move(searched.error()));
  // The search reports a cancellation as an ordinary result. It becomes an error here, so the
  // caller can stop on it just as it does for moves.
  if (*searched == moves::SimilarSearch::canceled) return std::unexpected(errors::cancelled_error());
  return {};
}

std::expected<void, errors::AppError> annotate_moves_and_similarity(const moves::DifferenceList& differences,
                                                                    const std::vector<std::string>& pair_keys,
                                                                    const Entries& left, const Entries& right,
                                                                    const CancelCheck& cancelled) {
  // Moves come first because a file that moved takes no part in the search for similar ones, and
  // the folders come last to build on the marked moves. A failure returns at once and leaves the
  // marks already made in the differences.
  if (auto moved = annotate_moves(differences, pair_keys, left, right, cancelled); !moved) return moved;
  if (auto similar = annotate_similar_files(differences, pair_keys, left, right, cancelled); !similar) return similar;
  moves::annotate_moved_folders(differences);
  return {};
}

}  // namespace quorvel::comparison::folder
