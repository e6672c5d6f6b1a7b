#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "engines/folder/moves/line_signature.hpp"
#include "engines/folder/moves/mark_moves.hpp"
#include "formats/domain/folder_entry.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder_moves {

// No search when either side has more candidates than this.
inline constexpr std::size_t similar_candidates_per_side = 500;
// Larger files are no candidates.
inline constexpr std::uint64_t similar_file_limit = 2'097'152;
// The least percentage that makes two files similar.
inline constexpr unsigned least_similarity = 50;

// The signature of one side of one difference; none when it has no readable text file.
// Called from several threads at once.
using SignatureSource = std::function<std::optional<LineSignature>(std::size_t index, Side side)>;

enum class SimilarSearch { finished, canceled };

// Gives removed and added text files that did not move, and share most of their lines, the other
// as `similar_peer` with a percentage; greedily, best scores first. Signatures are made on the
// process-wide pool; `cancelled` is polled after them and after each removed file's scores, and
// a canceled search writes nothing. An error is only what a worker threw.
std::expected<SimilarSearch, errors::AppError> annotate_similar_files(
    const DifferenceList& differences, const SignatureSource& signatures,
    const std::function<bool()>& cancelled);

// 200 times the common lines over the sum of the line counts, rounded down, when at least 50;
// none below, and none for empty signatures.
std::optional<unsigned> similarity(const LineSignature& removed, const LineSignature& added);

}  // namespace quorvel::comparison::folder_moves
