#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engines/document/formatting/changes.hpp"
#include "formats/domain/formatting_difference.hpp"
#include "formats/office/formatting/vocabulary.hpp"

// Two paragraphs with the same text compared: character by character for their character
// formatting, as a whole for their paragraph formatting, and the passages shown for them.
namespace quorvel::comparison::document::formatting {

struct ChangeListHash {
  std::size_t operator()(const std::vector<Change>& changes) const noexcept;
};

// The change lists of one comparison, each held once; position 0 is the empty list.
class ChangeSets {
 public:
  ChangeSets();
  std::uint32_t intern(std::vector<Change> changes);
  const std::vector<Change>& at(std::uint32_t position) const { return sets_[position]; }
  std::size_t size() const noexcept { return sets_.size(); }

 private:
  std::vector<std::vector<Change>> sets_;
  std::unordered_map<std::vector<Change>, std::uint32_t, ChangeListHash> index_;
};

// What one comparison learned of its two format tables: the change list of each pair of format
// numbers, and which texts of the two documents are equal (asked once per pair of texts).
class FormatPairs {
 public:
  // The change list of the pair, made once.
  std::uint32_t changes_of(std::uint32_t left, std::uint32_t right, std::span<const RunFormat> left_formats,
                           std::span<const RunFormat> right_formats, ChangeSets& sets);
  // Byte for byte, and equal ignoring ASCII case.
  bool same(const SharedText& left, const SharedText& right);
  bool same_ignoring_case(const SharedText& left, const SharedText& right);

 private:
  struct PairHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& pair) const noexcept {
      return pair.first * 0x9e3779b97f4a7c15ULL ^ pair.second;
    }
  };
  std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t, PairHash> sets_;
  std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, std::uint8_t, PairHash> texts_;
};

// The changes between two run formats, in the order of their kinds; equal formats give none.
std::vector<Change> compare_formats(const RunFormat& left, const RunFormat& right, FormatPairs& pairs);

// A stretch of a paragraph whose non-white-space characters all carry one change list. Indices
// count characters from 0, white space included.
struct Segment {
  std::uint32_t set = 0;
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t characters = 0;

  friend bool operator==(const Segment&, const Segment&) = default;
};

struct ComparedPair {
  // Paragraph-level changes: style, alignment, list, each at most once, in that order.
  std::vector<Change> changes;
  std::vector<Segment> segments;
  // Positions of the two paragraphs in their documents' lines.
  std::size_t left = 0;
  std::size_t right = 0;
  // Non-white-space characters compared.
  std::size_t characters = 0;
};

// Compares two lines of the same text.
ComparedPair compare_pair(const Line& left, const Line& right, std::span<const RunFormat> left_formats,
                          std::span<const RunFormat> right_formats, FormatPairs& pairs, ChangeSets& sets,
                          std::size_t left_position, std::size_t right_position);

using ChangeSet = std::unordered_set<Change, ChangeHash>;

// Whether the paragraph shows any passage once the grouped changes are left out.
bool has_passages(const ComparedPair& pair, const ChangeSets& sets, const ChangeSet& grouped);

// The passages of a paragraph: the changes of the whole paragraph first, then up to five
// stretches with an excerpt of the right line's text, then how many stretches were left out.
std::vector<domain::FormattedPassage> paragraph_passages(const ComparedPair& pair, const ChangeSets& sets,
                                                         const ChangeSet& grouped, const Line& right);

}  // namespace quorvel::comparison::document::formatting
