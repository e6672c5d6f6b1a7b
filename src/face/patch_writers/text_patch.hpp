#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "face/patch_writers/patched_text.hpp"
#include "formats/domain/text_options.hpp"

namespace quorvel::patch::generate {

// A patch of two texts as the comparison under `options` counts their changes: "--- LEFT" and
// "+++ RIGHT" and the unified hunks (3 lines of context) from the left text to the patched
// right text; the empty text when nothing is counted. A line break in a label is written as
// "\n" or "\r", so that the labels stay one header line each. Only the `chosen` changes, when
// given. The notes come first, one line each (their line breaks made spaces), and a blank line
// after them; they are the whole patch when nothing is counted.
std::string text_patch(std::string_view left, std::string_view left_label, std::string_view right,
                       std::string_view right_label, const domain::TextCompareOptions& options,
                       std::optional<std::string_view> language, const ChosenLines* chosen = nullptr,
                       std::span<const std::string> notes = {});

// A label for a patch's header line: line breaks written as escapes, so that no name can start a
// line a patch reader would take for part of a section.
std::string header_label(std::string_view label);

}  // namespace quorvel::patch::generate
