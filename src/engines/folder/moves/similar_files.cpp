/*
 * Pairs removed and added files that were not matched as moves but share enough lines. Candidates
 * are filtered by type and size, their signatures are made in parallel, and each removed file is
 * scored against all added ones. The scores are then sorted and taken greedily, so a file ends up
 * in at most one pair. Peers are written only after the last point where the search can be
 * canceled or fail, which leaves the list unchanged in those cases.
 */
#include "engines/folder/moves/similar_files.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string_view>
#include <tuple>

#include <tbb/parallel_for.h>

#include "engines/folder/moves/path_pieces.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::folder_moves {

namespace {

std::vector<std::size_t> candidates(const DifferenceList& differences,
                                    domain::FolderDifferenceType type) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < differences.size(); ++i) {
    const auto& d = differences[i];
    if (d.difference_type != type || d.entry_type != kind_file || d.move_peer_path) continue;
    // The left size is preferred and the right one used when it is absent. Files that are empty or
    // have no known size are no candidates.
    const auto size = d.left_size ? d.left_size : d.right_size;
    if (size && *size >= 1 && *size <= similar_file_limit) found.push_back(i);
  }
  return found;
}

struct Signed {
  std::size_t index = 0;
  LineSignature signature;
};

// The signatures of one side's candidates, in their order, made in parallel.
std::vector<Signed> signed_candidates(const std::vector<std::size_t>& indices, Side side,
                                      const SignatureSource& signatures) {
  // The slots exist before the tasks start and each task writes only its own, so no lock is needed
  // and the order is kept.
  std::vector<std::optional<LineSignature>> made(indices.size());
  tbb::parallel_for(std::size_t{0}, indices.size(), [&](std::size_t pos) { made[pos] = signatures(indices[pos], side); });
  std::vector<Signed> kept;
  for (std::size_t pos = 0; pos < indices.size(); ++pos) {
    if (made[pos]) kept.push_back({indices[pos], std::move(*made[pos])});
  }
  return kept;
}

struct Scored {
  unsigned score = 0;
  std::size_t removed = 0;
  std::size_t added = 0;
};

}  // namespace

std::optional<unsigned> similarity(const LineSignature& removed, const LineSignature& added) {
  const std::uint64_t m = removed.lines;
  const std::uint64_t n = added.lines;
  // At most min(m, n) lines can be common, so hopeless pairs are dropped before any comparison.
  // With 10 and 30 lines the best score is exactly 50 and the pair goes on; with 10 and 31 it is
  // given up.
  if (m == 0 || n == 0 || 200 * std::min(m, n) < least_similarity * (m + n)) return std::nullopt;
  // The fewest common lines that reach the least score: 200 * common >= 50 * (m + n).
  const std::uint64_t needed = (least_similarity * (m + n) + 199) / 200;
  const auto common = common_lines(removed, added, needed);
  if (!common) return std::nullopt;
  const auto score = static_cast<unsigned>(200 * *common / (m + n));
  return score >= least_similarity ? std::optional(score) : std::nullopt;
}

std::expected<SimilarSearch, errors::AppError> annotate_similar_files(
    const DifferenceList& differences, const SignatureSource& signatures,
    const std::function<bool()>& cancelled) {
  const auto removed = candidates(differences, removed_type);
  const auto added = candidates(differences, added_type);
  if (removed.empty() || added.empty() || removed.size() > similar_candidates_per_side ||
      added.size() > similar_candidates_per_side) {
    return SimilarSearch::finished;
  }
  auto is_cancelled = [&] { return cancelled && cancelled(); };

  std::vector<Scored> kept;
  try {
    const auto removed_signed = signed_candidates(removed, Side::left, signatures);
    const auto added_signed = signed_candidates(added, Side::right, signatures);
    if (is_cancelled()) return SimilarSearch::canceled;

    // Each removed file's row on the pool; rows are joined in removed order, which the sort below
    // makes irrelevant anyway.
    std::vector<std::vector<Scored>> rows(removed_signed.size());
    std::atomic<bool> stop = false;
    tbb::parallel_for(std::size_t{0}, removed_signed.size(), [&](std::size_t pos) {
      // Rows not yet begun are skipped after a cancellation, while rows under way run to their
      // end.
      if (stop.load(std::memory_order_relaxed)) return;
      for (const auto& [a, signature] : added_signed) {
        if (const auto score = similarity(removed_signed[pos].signature, signature)) {
          rows[pos].push_back({*score, removed_signed[pos].index, a});
        }
      }
      // This runs on pool threads, so `cancelled` must bear calls from several threads at once.
      if (is_cancelled()) stop = true;
    });
    if (stop) return SimilarSearch::canceled;
    for (auto& row : rows) kept.insert(kept.end(), row.begin(), row.end());
  } catch (...) {
    return std::unexpected(threads::stopped_by(std::current_exception()));
  }

  // Score is swapped between the two tuples to sort it downwards, while the indices sort upwards.
  // No two entries share both indices, so ties always resolve the same way.
  std::ranges::sort(kept, [](const Scored& x, const Scored& y) {
    return std::tuple(y.score, x.removed, x.added) < std::tuple(x.score, y.removed, y.added);
  });
  // One set of flags serves both sides, because a difference is either removed or added. If r0-a0
  // scores 90 and r1-a0 scores 85, the second is skipped, and r1 can still pair with another added
  // file further down.
  std::vector<bool> used(differences.size());
  for (const auto& [score, r, a] : kept) {
    if (used[r] || used[a]) continue;
    used[r] = used[a] = true;
    differences[r].similar_peer = domain::FolderSimilarPeer{differences[a].relative_path, static_cast<std::uint8_t>(score)};
    differences[a].similar_peer = domain::FolderSimilarPeer{differences[r].relative_path, static_cast<std::uint8_t>(score)};
  }
  return SimilarSearch::finished;
}

}  // namespace quorvel::comparison::folder_moves
