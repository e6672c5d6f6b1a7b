#pragma once

#include <span>

#include "face/patch_writers/patched_text.hpp"
#include "formats/domain/line_difference.hpp"

namespace quorvel::export_ {

// The lines a patch report takes over from reviewed differences: their left line numbers on the
// left, their right line numbers on the right.
patch::generate::ChosenLines reviewed_lines(std::span<const domain::LineDifference> reviewed);

}  // namespace quorvel::export_
