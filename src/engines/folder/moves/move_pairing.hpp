#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engines/folder/moves/difference_list.hpp"
#include "formats/domain/folder_entry.hpp"

namespace quorvel::comparison::folder_moves {


// A choice looks at no more candidates than this.
inline constexpr std::size_t choice_candidates = 1000;
// Folders longer than this many characters are this far from any other.
inline constexpr std::size_t distance_characters = 256;

// The pairs of one move search and what they taught about where files from each folder went.
class MovePairing {
 public:
  // The removed file (an index into `differences`) that an added file at `target_path` most
  // likely came from; it is taken out of `candidates`, whose order changes. None when empty.
  std::optional<std::size_t> choose(const DifferenceList& differences, std::vector<std::size_t>& candidates,
                                    std::string_view target_path);
  void pair(const DifferenceList& differences, std::size_t removed, std::size_t added);

  // (removed, added), in the order they were made.
  const std::vector<std::pair<std::size_t, std::size_t>>& pairs() const noexcept { return pairs_; }
  bool paired(std::size_t removed) const;

 private:
  struct Distance {
    std::uint32_t value = 0;
    bool exact = false;  // else: more than value
  };
  struct Usual {
    std::uint32_t folder = 0;
    std::size_t count = 0;
  };
  // Folders by number; the texts are the differences' own, which stay put for one search.
  std::uint32_t folder_id(std::string_view folder);
  std::uint32_t folder_of(const DifferenceList& differences, std::size_t index);
  // The distance between two folders when it is at most `bound`, else none.
  std::optional<std::size_t> distance(std::string_view from, std::uint32_t from_id, std::string_view to,
                                      std::uint32_t to_id, std::size_t bound);

  std::vector<std::pair<std::size_t, std::size_t>> pairs_;
  std::unordered_set<std::size_t> paired_removed_;
  std::unordered_map<std::string_view, std::uint32_t> folder_ids_;
  std::vector<std::uint32_t> folder_of_;  // by difference index
  // Keyed by two folder numbers.
  std::unordered_map<std::uint64_t, std::size_t> pair_counts_;
  std::unordered_map<std::uint32_t, Usual> usual_destination_;
  std::unordered_map<std::uint64_t, Distance> distance_memo_;
  std::vector<std::size_t> row_;
};

// Character edit distance of two texts (invalid UTF-8 bytes count one each), or none when it
// exceeds `bound`.
std::optional<std::size_t> bounded_edit_distance(std::string_view a, std::string_view b, std::size_t bound);
// The same, unbounded, bit-parallel, for a `to` of at most 64 ASCII characters; 256 when `from`
// has more than 256 characters.
std::size_t edit_distance_to_short_ascii(std::string_view from, std::string_view to);

}  // namespace quorvel::comparison::folder_moves
