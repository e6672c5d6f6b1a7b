#include "engines/text/replacement_pairing.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/text_numbers/number.hpp"
#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"

namespace quorvel::comparison::text {

namespace {

constexpr double WORD_WEIGHT = 0.6;
constexpr double CHARACTER_WEIGHT = 0.4;
constexpr double LEAST_PREFERRED_SCORE = 0.2;
constexpr double CASE_ONLY_WORD = 0.9;
// A removed line is scored against the added lines this many places before and after its own.
constexpr std::size_t PAIRING_REACH = 8;
// Above this many words, an added line's words are looked up in hash sets instead of scanned.
constexpr std::size_t SCANNED_WORDS = 32;
constexpr std::size_t CANDIDATE_POLL = 1024;
constexpr std::size_t SORT_SLICE = 16'384;
constexpr std::size_t PAIRING_POLL = 65'536;

bool equal_but_for_ascii_case(std::string_view a, std::string_view b) {
  return encodings::equal_ignoring_ascii_case(a, b);
}

// The summed credit of the removed words found among the added words.
double shared_words(const std::vector<std::string_view>& removed, const std::vector<std::string_view>& added) {
  double credit = 0.0;
  if (added.size() <= SCANNED_WORDS) {
    for (std::string_view word : removed) {
      if (std::find(added.begin(), added.end(), word) != added.end()) {
        credit += 1.0;
      } else if (std::any_of(added.begin(), added.end(),
                             [&](std::string_view other) { return equal_but_for_ascii_case(word, other); })) {
        credit += CASE_ONLY_WORD;
      }
    }
    return credit;
  }
  const std::unordered_set<std::string_view> exact(added.begin(), added.end());
  std::unordered_set<std::string> lowered;
  for (std::string_view word : added) lowered.insert(encodings::ascii_lower(word));
  for (std::string_view word : removed) {
    if (exact.contains(word)) {
      credit += 1.0;
    } else if (lowered.contains(encodings::ascii_lower(word))) {
      credit += CASE_ONLY_WORD;
    }
  }
  return credit;
}

// Kept small: a hunk of a million alike lines has some seventeen million candidates.
struct Candidate {
  double score;
  std::uint32_t removed;
  std::uint32_t added;

  std::uint32_t distance() const noexcept { return removed > added ? removed - added : added - removed; }
};

// Best first: higher score, then nearer, then earlier removed line, then earlier added line.
bool before(const Candidate& a, const Candidate& b) {
  const auto by_score = text_numbers::total_order(b.score, a.score);
  if (by_score != 0) return by_score < 0;
  if (a.distance() != b.distance()) return a.distance() < b.distance();
  if (a.removed != b.removed) return a.removed < b.removed;
  return a.added < b.added;
}

// Sorts slice by slice and merges the sorted runs pairwise, asking the cancel check between
// slices and every so many candidates written. False when it answered stop.
bool sort_candidates(std::vector<Candidate>& candidates, const CancelCheck& cancel) {
  for (std::size_t first = 0; first < candidates.size(); first += SORT_SLICE) {
    if (cancel()) return false;
    const auto end = candidates.begin() + static_cast<std::ptrdiff_t>(std::min(candidates.size(), first + SORT_SLICE));
    std::sort(candidates.begin() + static_cast<std::ptrdiff_t>(first), end, before);
  }
  std::vector<Candidate> merged(candidates.size());
  for (std::size_t width = SORT_SLICE; width < candidates.size(); width *= 2) {
    std::size_t written = 0;
    for (std::size_t first = 0; first < candidates.size(); first += 2 * width) {
      const std::size_t middle = std::min(candidates.size(), first + width);
      const std::size_t end = std::min(candidates.size(), first + 2 * width);
      std::size_t a = first;
      std::size_t b = middle;
      while (a < middle || b < end) {
        if (written % SORT_SLICE == 0 && cancel()) return false;
        const bool take_b = a == middle || (b < end && before(candidates[b], candidates[a]));
        merged[written++] = take_b ? candidates[b++] : candidates[a++];
      }
    }
    candidates.swap(merged);
  }
  return true;
}

}  // namespace

double likeness(PendingLine& removed, PendingLine& added) {
  if (removed.raw == added.raw) return 1.0;
  double word_part = 0.0;
  const std::vector<std::string_view>& removed_words = removed.words();
  const std::vector<std::string_view>& added_words = added.words();
  if (!removed_words.empty() || !added_words.empty()) {
    const double words = static_cast<double>(removed_words.size() + added_words.size());
    word_part = (2.0 * shared_words(removed_words, added_words) / words) * WORD_WEIGHT;
  }
  const std::vector<char32_t>& a = removed.characters();
  const std::vector<char32_t>& b = added.characters();
  std::size_t agreeing = 0;
  for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) agreeing += a[k] == b[k] ? 1 : 0;
  const double longer = static_cast<double>(std::max<std::size_t>(std::max(a.size(), b.size()), 1));
  return word_part + (static_cast<double>(agreeing) / longer) * CHARACTER_WEIGHT;
}

std::optional<std::vector<ReplacementPair>> pair_replacements(std::vector<PendingLine>& removed,
                                                              std::vector<PendingLine>& added,
                                                              const CancelCheck& cancel) {
  const std::size_t wanted = std::min(removed.size(), added.size());
  std::vector<ReplacementPair> pairs;
  if (wanted == 0) return pairs;
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> partner(removed.size(), none);  // of each removed line, an added index
  std::vector<std::size_t> taken_by(added.size(), none);   // of each added line, a removed index
  std::size_t formed = 0;
  const auto pair_up = [&](std::size_t i, std::size_t j) {
    partner[i] = j;
    taken_by[j] = i;
    ++formed;
  };

  if (removed.size() == 1 && added.size() == 1) {
    pair_up(0, 0);
  } else {
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < removed.size(); ++i) {
      if (i % CANDIDATE_POLL == 0 && cancel()) return std::nullopt;
      const std::size_t first = i > PAIRING_REACH ? i - PAIRING_REACH : 0;
      const std::size_t last = std::min(added.size() - 1, i + PAIRING_REACH);
      for (std::size_t j = first; j <= last; ++j) {
        const double score = likeness(removed[i], added[j]);
        if (score >= LEAST_PREFERRED_SCORE) {
          candidates.push_back({score, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)});
        }
      }
      // Neither line is scored again: their words and characters can go.
      removed[i].forget_words_and_characters();
      if (i >= PAIRING_REACH && i - PAIRING_REACH < added.size()) added[i - PAIRING_REACH].forget_words_and_characters();
    }
    if (!sort_candidates(candidates, cancel)) return std::nullopt;
    for (std::size_t k = 0; k < candidates.size() && formed < wanted; ++k) {
      if (k % PAIRING_POLL == 0 && cancel()) return std::nullopt;
      const Candidate& c = candidates[k];
      if (partner[c.removed] == none && taken_by[c.added] == none) pair_up(c.removed, c.added);
    }
    // The lines that found no partner alike enough are paired in text order.
    std::size_t j = 0;
    for (std::size_t i = 0; i < removed.size() && formed < wanted; ++i) {
      if (partner[i] != none) continue;
      while (taken_by[j] != none) ++j;
      pair_up(i, j);
    }
  }

  // An unpaired line goes after the furthest partner of the paired lines above it.
  std::size_t furthest = 0;
  bool paired_above = false;
  for (std::size_t i = 0; i < removed.size(); ++i) {
    if (partner[i] != none) {
      furthest = std::max(furthest, added[partner[i]].line_number);
      paired_above = true;
    } else if (paired_above) {
      removed[i].insert_position = furthest;
    }
  }
  furthest = 0;
  paired_above = false;
  for (std::size_t j = 0; j < added.size(); ++j) {
    if (taken_by[j] != none) {
      furthest = std::max(furthest, removed[taken_by[j]].line_number);
      paired_above = true;
    } else if (paired_above) {
      added[j].insert_position = furthest;
    }
  }

  pairs.reserve(formed);
  std::vector<PendingLine> unpaired_removed;
  for (std::size_t i = 0; i < removed.size(); ++i) {
    if (partner[i] == none) {
      unpaired_removed.push_back(std::move(removed[i]));
    } else {
      pairs.emplace_back(std::move(removed[i]), std::move(added[partner[i]]));
    }
  }
  std::vector<PendingLine> unpaired_added;
  for (std::size_t j = 0; j < added.size(); ++j) {
    if (taken_by[j] == none) unpaired_added.push_back(std::move(added[j]));
  }
  removed = std::move(unpaired_removed);
  added = std::move(unpaired_added);
  return pairs;
}

}  // namespace quorvel::comparison::text
