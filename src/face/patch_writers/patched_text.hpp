#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engines/text/kept_alignment.hpp"
#include "formats/domain/text_options.hpp"

namespace quorvel::patch::generate {

// The reviewed changes of a report, by 1-based line numbers: left lines whose removal or change is
// taken over, right lines whose addition or change is taken over.
struct ChosenLines {
  std::set<std::uint64_t> left;
  std::set<std::uint64_t> right;

  friend bool operator==(const ChosenLines&, const ChosenLines&) = default;
};

// The right text as the comparison under `options` counts it: every line the comparison does not
// count as changed (equal, ignored, or equal within the tolerance) keeps the left line, so that
// a patch from the left text to it carries only the counted changes. It starts with a byte order
// mark when the left text does and it keeps every left line, else when the right text does;
// taken-over right lines get the dominant line ending when line endings are normalized, except a
// lone carriage return, which a patch reads as part of its line.
// Options whose rules do not compile are applied without rules. The lines are lined up again
// unless `alignment`, the comparison's own of these texts, is the same alignment. With `chosen`,
// a counted change keeps its left line unless that line was chosen, and takes its right line only
// when that one was. Never fails.
std::string patched_text(std::string_view left, std::string_view right, const domain::TextCompareOptions& options,
                         std::optional<std::string_view> language,
                         const comparison::text::KeptAlignment* alignment = nullptr,
                         const ChosenLines* chosen = nullptr);

// Whether `patched_text` of these texts is the right text itself, known without comparing them:
// no option leaves out or blurs lines, no line ends in a carriage return (so keeping the left line
// of an equal row keeps the right line's bytes), and both sides or neither start with a byte
// order mark.
bool patched_text_is_right(std::string_view left, std::string_view right, const domain::TextCompareOptions& options);

}  // namespace quorvel::patch::generate
