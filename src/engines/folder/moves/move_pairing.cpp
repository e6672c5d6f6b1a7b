/*
 * Picks the best removed file for an added one among candidates of equal content, and records the
 * pairs made. Candidates rank by shared path endings, then by whether their folder's usual
 * destination is the target's folder; what still ties is settled by the edit distance between
 * folders, then by the lower index. Folders are numbered, and the numbers key both the pair counts
 * and the remembered distances. Each pair recorded can sway later choices, so a caller should pass
 * a choice to `pair` before asking for the next.
 */
#include "engines/folder/moves/move_pairing.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <tuple>

#include "engines/folder/moves/path_pieces.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::folder_moves {

namespace {

// The order counts: (1, 2) and (2, 1) give different keys, so moves there and back are counted
// apart.
std::uint64_t folder_pair_key(std::uint32_t a, std::uint32_t b) { return std::uint64_t{a} << 32 | b; }

// The last component of a path and the path before it; the component is null when none is left.
bool pop_component(std::string_view& path, bool& exhausted, std::string_view& component) {
  if (exhausted) return false;
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    component = path;
    // A flag marks the end because an empty rest is still a component: "/a" gives "a" and then "".
    exhausted = true;
  } else {
    component = path.substr(slash + 1);
    path = path.substr(0, slash);
  }
  return true;
}

// Only A to Z are folded, so bytes of other characters must match exactly, and texts of different
// length are never equal.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

struct Suffixes {
  std::size_t exact = 0;
  std::size_t loose = 0;
};

// Compares from the last component backwards. For x/B/f and z/b/f, f counts for both, B against b
// only for loose, and x against z ends the loop: exact 1, loose 2. Exact can never exceed loose.
Suffixes shared_suffixes(std::string_view a, std::string_view b) {
  Suffixes result;
  bool a_done = false;
  bool b_done = false;
  bool exact_open = true;
  std::string_view x;
  std::string_view y;
  while (pop_component(a, a_done, x) && pop_component(b, b_done, y)) {
    if (exact_open && x == y) {
      ++result.exact;
    } else {
      // Stays closed from here on, as equal components beyond a difference are no longer part of
      // an unbroken suffix.
      exact_open = false;
    }
    if (!equal_ignoring_ascii_case(x, y)) break;
    ++result.loose;
  }
  return result;
}

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Characters of a text; each invalid UTF-8 subpart is one character of its own.
std::u32string characters(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto step = encodings::utf8_step(text, pos);
    // Code points end at 0x10FFFF, so an invalid byte gets a value that no real character has, and
    // different bytes stay different.
    out.push_back(step.valid ? step.code_point : 0x110000 + static_cast<unsigned char>(text[pos]));
    // At least one byte is passed, or a step of length 0 would loop forever.
    pos += std::max<std::size_t>(step.length, 1);
  }
  return out;
}

std::size_t character_count(std::string_view text) { return is_ascii(text) ? text.size() : characters(text).size(); }

// Folders this short are measured again rather than remembered: a lookup costs more.
constexpr std::size_t remembered_cells = 4096;

// Keeps one row of the table: before round i, row[j] is the distance from the first i - 1
// characters of x to the first j of y. `row` is only a buffer, overwritten here, that callers may
// reuse to save allocations.
template <typename Text>
std::optional<std::size_t> levenshtein(const Text& x, const Text& y, std::size_t bound, std::vector<std::size_t>& row) {
  // Each character of difference in length costs at least one edit, so a larger gap settles it
  // without the table.
  const std::size_t gap = x.size() > y.size() ? x.size() - y.size() : y.size() - x.size();
  if (gap > bound) return std::nullopt;
  row.resize(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    std::size_t lowest = row[0];
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
      lowest = std::min(lowest, row[j]);
    }
    // The lowest value of a row never falls in later rows, so the result can no longer come within
    // the bound.
    if (lowest > bound) return std::nullopt;
  }
  if (row[y.size()] > bound) return std::nullopt;
  return row[y.size()];
}

// The folder an added file went to, measured against many folders in one choice: bit-parallel
// (Hyyrö's form of Myers' algorithm) when it is ASCII of at most 64 characters.
class TargetFolder {
 public:
  // Sets, for each character, the bits of the positions where it stands: "aba" gives a the bits 0
  // and 2 and b the bit 1. For other folders the masks stay empty, so `distance_from` may be used
  // only when `bitwise` is true. The folder's text is viewed, not copied, and must outlive the
  // object.
  explicit TargetFolder(std::string_view folder)
      : folder_(folder), bitwise_(folder.size() <= 64 && is_ascii(folder)) {
    if (!bitwise_) return;
    for (std::size_t i = 0; i < folder.size(); ++i) peq_[static_cast<unsigned char>(folder[i])] |= std::uint64_t{1} << i;
  }

  bool bitwise() const noexcept { return bitwise_; }

  // The character edit distance from `from`; 256 when it is longer than 256 characters.
  std::size_t distance_from(std::string_view from) const {
    const std::size_t m = folder_.size();
    // Marks the folder's last character, whose row holds the full distance. An empty folder has
    // none, and shifting by m - 1 would then be undefined.
    const std::uint64_t high = m == 0 ? 0 : std::uint64_t{1} << (m - 1);
    std::uint64_t pv = ~std::uint64_t{0};
    std::uint64_t mv = 0;
    std::size_t score = m;
    std::size_t length = 0;
    // Advances the table by one character of `from`. Bits of pv and mv mark where a value is one
    // more or one less than its neighbour above, so a whole column fits in two words, and `score`
    // follows the bottom cell.
    auto step = [&](std::uint64_t eq) {
      ++length;
      const std::uint64_t xv = eq | mv;
      const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
      std::uint64_t ph = mv | ~(xh | pv);
      std::uint64_t mh = pv & xh;
      if (ph & high) {
        ++score;
      } else if (mh & high) {
        --score;
      }
      // The 1 shifted in is the table's top row, which grows by one with each character of `from`.
      ph = (ph << 1) | 1;
      mh <<= 1;
      pv = mh | ~(xv | ph);
      mv = ph & xv;
    };
    if (is_ascii(from)) {
      for (const char c : from) step(peq_[static_cast<unsigned char>(c)]);
    } else {
      // A character beyond ASCII (or an invalid byte) equals no character of an ASCII folder.
      for (std::size_t pos = 0; pos < from.size();) {
        const auto s = encodings::utf8_step(from, pos);
        step(s.valid && s.code_point < 0x80 ? peq_[s.code_point] : 0);
        pos += std::max<std::size_t>(s.length, 1);
      }
    }
    // With no folder characters the score was never moved, and the distance is one insertion or
    // deletion per character.
    if (m == 0) score = length;
    return length > distance_characters ? distance_characters : score;
  }

 private:
  std::string_view folder_;
  bool bitwise_ = false;
  std::array<std::uint64_t, 128> peq_{};
};

}  // namespace

std::size_t edit_distance_to_short_ascii(std::string_view from, std::string_view to) {
  return TargetFolder(to).distance_from(from);
}

std::optional<std::size_t> bounded_edit_distance(std::string_view a, std::string_view b, std::size_t bound,
                                                 std::vector<std::size_t>& row) {
  // Bytes and characters are the same thing only when both texts are ASCII; otherwise both are
  // decoded so that like is compared with like.
  if (is_ascii(a) && is_ascii(b)) return levenshtein(a, b, bound, row);
  return levenshtein(characters(a), characters(b), bound, row);
}

std::optional<std::size_t> bounded_edit_distance(std::string_view a, std::string_view b, std::size_t bound) {
  std::vector<std::size_t> row;
  return bounded_edit_distance(a, b, bound, row);
}

std::uint32_t MovePairing::folder_id(std::string_view folder) {
  // A new folder gets the current map size as its number, so numbers run 0, 1, 2; a known folder
  // keeps the one it has.
  return folder_ids_.try_emplace(folder, static_cast<std::uint32_t>(folder_ids_.size())).first->second;
}

// Numbers are remembered by index, so one pairing must be used with one list whose paths do not
// change.
std::uint32_t MovePairing::folder_of(const DifferenceList& differences, std::size_t index) {
  constexpr auto unknown = std::numeric_limits<std::uint32_t>::max();
  if (index >= folder_of_.size()) folder_of_.resize(differences.size(), unknown);
  std::uint32_t& id = folder_of_[index];
  if (id == unknown) id = folder_id(parent_folder(differences[index].relative_path));
  return id;
}

std::optional<std::size_t> MovePairing::distance(std::string_view from, std::uint32_t from_id, std::string_view to,
                                                 std::uint32_t to_id, std::size_t bound) {
  if (from.size() <= distance_characters && to.size() <= distance_characters &&
      from.size() * to.size() <= remembered_cells) {
    return bounded_edit_distance(from, to, bound, row_);
  }
  auto [found, inserted] = distance_memo_.try_emplace(folder_pair_key(from_id, to_id));
  Distance& memo = found->second;
  if (!inserted) {
    // An inexact entry means that the distance is greater than its value. After a failed bound of
    // 10, a bound of 8 is answered at once, while 20 has to be measured again.
    if (memo.exact) return memo.value <= bound ? std::optional<std::size_t>(memo.value) : std::nullopt;
    if (memo.value >= bound) return std::nullopt;
  }
  // Counted in characters, since a folder of 300 bytes may have only 150 of them.
  if (character_count(from) > distance_characters || character_count(to) > distance_characters) {
    memo = {static_cast<std::uint32_t>(distance_characters), true};
  } else if (const auto d = bounded_edit_distance(from, to, bound, row_)) {
    memo = {static_cast<std::uint32_t>(*d), true};
  } else {
    memo = {static_cast<std::uint32_t>(bound), false};
    return std::nullopt;
  }
  return memo.value <= bound ? std::optional<std::size_t>(memo.value) : std::nullopt;
}

std::optional<std::size_t> MovePairing::choose(const DifferenceList& differences, std::vector<std::size_t>& candidates,
                                               std::string_view target_path) {
  if (candidates.empty()) return std::nullopt;
  const std::string_view target_folder = parent_folder(target_path);
  const std::uint32_t target_id = folder_id(target_folder);
  const TargetFolder target(target_folder);
  const std::size_t examined = std::min(candidates.size(), choice_candidates);

  // The cheap keys first; distances only for the candidates they leave tied.
  using Keys = std::tuple<std::size_t, std::size_t, bool>;
  Keys best{0, 0, false};
  std::vector<std::size_t> tied;
  for (std::size_t pos = 0; pos < examined; ++pos) {
    const std::string_view path = differences[candidates[pos]].relative_path;
    const Suffixes suffixes = shared_suffixes(path, target_path);
    const auto usual = usual_destination_.find(folder_of(differences, candidates[pos]));
    const bool usual_here = usual != usual_destination_.end() && usual->second.folder == target_id;
    const Keys keys{suffixes.exact, suffixes.loose, usual_here};
    // Tuples compare from left to right, so one more exact component beats any loose count, and
    // the usual destination matters only when both counts are equal.
    if (tied.empty() || keys > best) {
      best = keys;
      tied.assign(1, pos);
    } else if (keys == best) {
      tied.push_back(pos);
    }
  }

  std::size_t chosen = tied.front();
  // No distance exceeds this cap, so the first tied candidate always gets one. Later ones are
  // measured with the best so far as their bound, which still lets an equal distance through.
  std::size_t best_distance = distance_characters;
  bool have_distance = false;
  for (const std::size_t pos : tied) {
    const std::string_view folder = parent_folder(differences[candidates[pos]].relative_path);
    const auto d = target.bitwise()
                       ? std::optional(target.distance_from(folder))
                       : distance(folder, folder_of(differences, candidates[pos]), target_folder, target_id, best_distance);
    if (!d) continue;
    // Compares indexes, not positions, because earlier removals may have put a high index near the
    // front.
    if (!have_distance || *d < best_distance || (*d == best_distance && candidates[pos] < candidates[chosen])) {
      chosen = pos;
      best_distance = *d;
      have_distance = true;
    }
  }

  const std::size_t index = candidates[chosen];
  // The last candidate fills the gap, so removal is cheap but the order changes, and one that was
  // out of reach may be examined next time.
  candidates[chosen] = candidates.back();
  candidates.pop_back();
  return index;
}

void MovePairing::pair(const DifferenceList& differences, std::size_t removed, std::size_t added) {
  const std::uint32_t from = folder_of(differences, removed);
  const std::uint32_t to = folder_of(differences, added);
  const std::size_t count = ++pair_counts_[folder_pair_key(from, to)];
  auto [usual, inserted] = usual_destination_.try_emplace(from, Usual{to, count});
  // Another destination must have strictly more pairs to take over: with two files each to b and
  // c, whichever got there first stays, and a third to the other replaces it.
  if (!inserted && usual->second.count < count) usual->second = Usual{to, count};
  pairs_.emplace_back(removed, added);
  paired_removed_.insert(removed);
}

bool MovePairing::paired(std::size_t removed) const { return paired_removed_.contains(removed); }

}  // namespace quorvel::comparison::folder_moves
