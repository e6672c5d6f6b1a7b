#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "engines/text/edit_operation.hpp"
#include "engines/text/pending_line.hpp"

namespace quorvel::comparison::text {

// A removed line and the added line shown as its changed form.
using ReplacementPair = std::pair<PendingLine, PendingLine>;

// How alike two lines are: 1 for equal texts, else the share of words they have in common
// (weighed 0.6; a word differing only in ASCII case counts 0.9) plus the share of their first 320
// characters that agree place by place (weighed 0.4).
double likeness(PendingLine& removed, PendingLine& added);

// Pairs as many removed lines with added lines as the shorter list has, most alike first (each
// removed line looks at the added lines up to 8 places from its own), the rest in text order. The
// pairs come in the order of their removed lines; the lines left unpaired stay in the lists, in
// order, placed after the furthest partner of the paired lines above them. None when the cancel
// check answers stop.
std::optional<std::vector<ReplacementPair>> pair_replacements(std::vector<PendingLine>& removed,
                                                              std::vector<PendingLine>& added,
                                                              const CancelCheck& cancel);

}  // namespace quorvel::comparison::text
