/*
 * Compares two texts by their tokens and lists those that only one side has. After cheap checks,
 * both texts are tokenized, the common start and end are cut off, the middle is interned and
 * diffed, and each token outside an equal run is recorded. When rules remove text, the list is
 * then filtered by the line differences. An empty optional means no analysis was made, while a
 * total of 0 means no difference was found.
 */
#include "engines/text/syntax_analysis.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/syntax/tokenizer.hpp"
#include "engines/text/compared_text.hpp"
#include "engines/text/patience_diff.hpp"
#include "formats/language_catalog/catalog.hpp"

namespace quorvel::comparison::text {

namespace {

using domain::LineChangeType;

// The line numbers of one side that the line differences name, ascending.
std::vector<std::size_t> changed_lines(std::span<const domain::LineDifference> differences, bool left) {
  std::vector<std::size_t> lines;
  for (const domain::LineDifference& d : differences) {
    // A left number counts only if the difference is not an added line, and the next line mirrors
    // this for removed ones.
    if (left && d.left_line && d.change_type != LineChangeType::Added) lines.push_back(*d.left_line);
    if (!left && d.right_line && d.change_type != LineChangeType::Removed) lines.push_back(*d.right_line);
  }
  std::sort(lines.begin(), lines.end());
  // unique drops only neighbouring repeats, so the sort must come first.
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

std::vector<std::string_view> token_texts(const std::vector<syntax::Token>& tokens, std::size_t first, std::size_t end) {
  std::vector<std::string_view> texts;
  // Needs first <= end, or the unsigned difference wraps; the bound on the suffix in
  // syntax_analysis guarantees it.
  texts.reserve(end - first);
  for (std::size_t k = first; k < end; ++k) texts.push_back(tokens[k].text);
  return texts;
}

domain::SyntaxTokenDifference token_difference(const syntax::Token& token, bool left) {
  return {token.start_line, token.start_column, token.end_line, token.end_column, left};
}

TokenPlace place_of(const domain::SyntaxTokenDifference& d) {
  return {d.start_line, d.start_column, d.end_line, d.end_column};
}

}  // namespace

std::optional<domain::SyntaxAnalysis> syntax_analysis(std::string_view language, const Side& left, const Side& right,
                                                      std::span<const domain::LineDifference> differences,
                                                      const text_rules::TextRules& rules, const CancelCheck& cancel,
                                                      const LineLimits& limits) {
  if (language == "plaintext" || !language_catalog::is_known_language(language)) return std::nullopt;
  domain::SyntaxAnalysis analysis;
  analysis.language = std::string(language);
  // Equal texts are answered before the size check, so even very large ones get an analysis
  // without differences.
  if (left.text == right.text) return analysis;
  if (std::max(left.text.size(), right.text.size()) > limits.syntax_bytes) return std::nullopt;

  const syntax::LanguageProfile profile = syntax::profile_for(language);
  const std::vector<syntax::Token> left_tokens = syntax::tokenize(left.text, profile);
  if (cancel()) return std::nullopt;
  const std::vector<syntax::Token> right_tokens = syntax::tokenize(right.text, profile);
  if (left_tokens.size() > limits.syntax_tokens || right_tokens.size() > limits.syntax_tokens) return std::nullopt;
  if (cancel()) return std::nullopt;

  // Tokens both sides share at the start and at the end take no part in the alignment.
  const std::size_t shorter = std::min(left_tokens.size(), right_tokens.size());
  // Only the text of tokens is compared, so a token that merely moved to another line or column
  // still matches.
  std::size_t prefix = 0;
  while (prefix < shorter && left_tokens[prefix].text == right_tokens[prefix].text) ++prefix;
  std::size_t suffix = 0;
  // The bound keeps the suffix from overlapping the prefix. For tokens "a" against "a a", the
  // prefix is 1 and shorter - prefix is 0, which leaves nothing on the left and one token on the
  // right.
  while (suffix < shorter - prefix &&
         left_tokens[left_tokens.size() - 1 - suffix].text == right_tokens[right_tokens.size() - 1 - suffix].text) {
    ++suffix;
  }
  const std::vector<std::string_view> left_texts = token_texts(left_tokens, prefix, left_tokens.size() - suffix);
  const std::vector<std::string_view> right_texts = token_texts(right_tokens, prefix, right_tokens.size() - suffix);
  syntax::TokenTable table;
  const std::vector<LineId> left_ids = syntax::interned(left_texts, table);
  const std::vector<LineId> right_ids = syntax::interned(right_texts, table);
  const std::optional<EditScript> script = patience_diff(left_ids, right_ids, cancel);
  if (!script) return std::nullopt;

  const auto record = [&](const syntax::Token& token, bool from_left) {
    // Every differing token is counted, but only the first ones up to the limit are stored.
    ++analysis.total;
    if (analysis.differences.size() < limits.listed_token_differences) {
      analysis.differences.push_back(token_difference(token, from_left));
    }
  };
  for (const EditOperation& op : *script) {
    if (op.kind == EditKind::Equal) continue;
    // Script positions start after the cut prefix, so it is added back to reach the full token
    // list.
    for (std::size_t k = 0; k < op.left_length; ++k) record(left_tokens[prefix + op.left_start + k], true);
    for (std::size_t k = 0; k < op.right_length; ++k) record(right_tokens[prefix + op.right_start + k], false);
  }
  // Both flags are set before the filter below, which shortens the list: otherwise removed entries
  // would look like truncation, or like a difference in layout only.
  analysis.truncated = analysis.differences.size() < analysis.total;
  analysis.layout_only = analysis.total == 0;

  if (rules.removes_text()) {
    const std::vector<std::size_t> left_lines = changed_lines(differences, true);
    const std::vector<std::size_t> right_lines = changed_lines(differences, false);
    Offsets left_offsets(left.text);
    Offsets right_offsets(right.text);
    std::erase_if(analysis.differences, [&](const domain::SyntaxTokenDifference& d) {
      return d.left ? !on_compared_text(place_of(d), left_offsets, left_lines, left.ignored_ranges)
                    : !on_compared_text(place_of(d), right_offsets, right_lines, right.ignored_ranges);
    });
    // A complete list can be counted again: 5 differences of which 2 are filtered out give 3. For
    // a truncated list the total stays the count before filtering, since the unlisted tokens were
    // never tested.
    if (!analysis.truncated) analysis.total = analysis.differences.size();
  }
  return analysis;
}

}  // namespace quorvel::comparison::text
