#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "engines/text/edit_operation.hpp"
#include "engines/text/report.hpp"
#include "engines/text/side.hpp"
#include "core/text_rules/text_rules.hpp"
#include "formats/domain/line_difference.hpp"
#include "formats/domain/text_comparison_result.hpp"

namespace quorvel::comparison::text {

// The two sides compared token by token with the tokenizer of `language`: the tokens only one
// side has, in text order. When rules take text out of the compared values, only the tokens on
// the lines the line differences name, and not inside what the rules took out, are kept. None for
// "plaintext" or a language the catalog does not know, for texts too large or with too many
// tokens, and when the cancel check answers stop.
std::optional<domain::SyntaxAnalysis> syntax_analysis(std::string_view language, const Side& left, const Side& right,
                                                      std::span<const domain::LineDifference> differences,
                                                      const text_rules::TextRules& rules, const CancelCheck& cancel,
                                                      const LineLimits& limits = {});

}  // namespace quorvel::comparison::text
