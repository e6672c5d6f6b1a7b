/*
 * Splits reviewed differences into line numbers per side; one with both numbers counts on both
 * sides, and one with neither adds nothing.
 */
#include "face/report_render/reviewed_lines.hpp"

namespace quorvel::export_ {

patch::generate::ChosenLines reviewed_lines(std::span<const domain::LineDifference> reviewed) {
  patch::generate::ChosenLines chosen;
  for (const domain::LineDifference& difference : reviewed) {
    if (difference.left_line) chosen.left.insert(*difference.left_line);
    if (difference.right_line) chosen.right.insert(*difference.right_line);
  }
  return chosen;
}

}  // namespace quorvel::export_
