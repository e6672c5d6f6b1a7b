#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/domain/text_comparison_result.hpp"

// The line differences of two presentations restated in slide terms.
namespace quorvel::comparison::document {

// The added, removed and changed differences a list held before it was rewritten.
struct ChangeCounts {
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::uint64_t changed = 0;
};
ChangeCounts count_changes(const std::vector<domain::LineDifference>& differences);

// Installs a rewritten list: ids renumbered from 0, the summary's counts moved by the change.
void replace_differences(domain::TextComparisonResult& result, ChangeCounts old_counts,
                         std::vector<domain::LineDifference> differences);

// For every line of the text, the number of "[slide]" lines up to and including it.
std::vector<std::uint32_t> slides_by_line(std::string_view text);

// A slide's lines but its marker, with their 1-based numbers; views into the text.
using SlideLines = std::vector<std::pair<std::uint64_t, std::string_view>>;
// Every slide with more than its marker, by number.
std::map<std::uint32_t, SlideLines> slide_contents(std::string_view text, const std::vector<std::uint32_t>& slides);

// What kind of line a difference is about: "speaker notes", "comments", "link targets",
// "alt text" or "text".
std::string_view slide_content(const domain::LineDifference& difference);
// "{label}: {kind} {change word}", or the hidden-slide wordings.
std::string slide_summary(std::string_view label, const domain::LineDifference& difference, std::string_view change_word,
                          bool removed_slide);

namespace moved_slides {
// Each slide's line list mapped to its slide when no other slide of the side has that list.
std::map<std::vector<std::string_view>, std::optional<std::uint32_t>> unique(const std::map<std::uint32_t, SlideLines>& contents);
// (left slide, right slide) for every line list unique on both sides, sorted.
std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs(const std::map<std::uint32_t, SlideLines>& left,
                                                           const std::map<std::uint32_t, SlideLines>& right);
}  // namespace moved_slides

// Rewrites the differences of two compared presentation texts in slide terms; the note when the
// slide counts differ.
std::optional<std::string> describe_slide_differences(domain::TextComparisonResult& result, std::string_view left_text,
                                                      std::string_view right_text);

}  // namespace quorvel::comparison::document
