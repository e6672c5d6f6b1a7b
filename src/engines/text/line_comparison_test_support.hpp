#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engines/text/line_comparison.hpp"
#include "formats/domain/line_difference.hpp"
#include "formats/domain/text_comparison_result.hpp"
#include "formats/domain/text_options.hpp"

namespace quorvel::comparison::text {

// A record in one line, for tables of expected records:
//   changed 2/2 "Line 2 changed" [b|x] spans 1-2|1-2
//   added -/3 at 2/- "Line 3 added" [|c]
// The parts: type, left/right line, insert positions (left/right) when one is set, summary,
// previews, line endings when set, "eof" when set, and the column spans when set.
inline std::string describe(const domain::LineDifference& d) {
  const auto number = [](const std::optional<std::uint64_t>& n) { return n ? std::to_string(*n) : std::string("-"); };
  std::string out = fmt::format("{} {}/{}", domain::spelling(d.change_type), number(d.left_line), number(d.right_line));
  if (d.left_insert_at || d.right_insert_at) out += fmt::format(" at {}/{}", number(d.left_insert_at), number(d.right_insert_at));
  out += fmt::format(" \"{}\" [{}|{}]", d.summary, d.left_preview.value_or(""), d.right_preview.value_or(""));
  if (d.line_ending) {
    out += fmt::format(" {}>{}", domain::spelling(d.line_ending->left), domain::spelling(d.line_ending->right));
  }
  if (d.end_of_file) out += " eof";
  if (d.inline_changes) {
    const auto spans = [](const std::vector<domain::ColumnSpan>& list) {
      std::string text;
      for (const domain::ColumnSpan& s : list) text += fmt::format("{}{}-{}", text.empty() ? "" : ",", s.start_column, s.end_column);
      return text;
    };
    out += fmt::format(" spans {}|{}", spans(d.inline_changes->left), spans(d.inline_changes->right));
  }
  return out;
}

inline std::vector<std::string> described(const std::vector<domain::LineDifference>& differences) {
  std::vector<std::string> out;
  for (const domain::LineDifference& d : differences) out.push_back(describe(d));
  return out;
}

inline domain::TextCompareOptions options_where(const std::function<void(domain::TextCompareOptions&)>& change) {
  domain::TextCompareOptions options;
  change(options);
  return options;
}

// The result of the plain entry; a failed test and an empty result when it failed.
inline domain::TextComparisonResult compared(std::string_view left, std::string_view right,
                                             const domain::TextCompareOptions& options = {},
                                             std::optional<std::string_view> language = std::nullopt) {
  auto result = compare_without_analysis(left, right, options, language);
  EXPECT_TRUE(result) << (result ? "" : result.error().message());
  return result ? std::move(*result) : domain::TextComparisonResult{};
}

// compare_lines with lowered limits (and the final-newline record, without cancel).
inline domain::TextComparisonResult compared_within(std::string_view left, std::string_view right,
                                                    const LineLimits& limits,
                                                    const domain::TextCompareOptions& options = {},
                                                    std::optional<std::string_view> language = std::nullopt) {
  const auto rules = text_rules::TextRules::compile(options, language);
  EXPECT_TRUE(rules);
  if (!rules) return {};
  LineComparisonOutcome outcome = compare_lines(left, right, *rules, language, true, never_cancel(), limits);
  auto* result = std::get_if<domain::TextComparisonResult>(&outcome);
  EXPECT_NE(result, nullptr);
  return result ? std::move(*result) : domain::TextComparisonResult{};
}

// A text of `count` lines made by `line` (from 0), each ended by LF.
inline std::string lines_text(std::size_t count, const std::function<std::string(std::size_t)>& line) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += line(i) + "\n";
  return text;
}

// Pending lines made from texts for the hunk report and the pairing, their texts kept alive here.
class PendingLineMaker {
 public:
  // A line numbered `number` on its side, compared by its text and a line feed.
  PendingLine line(std::string_view raw, std::size_t number, std::size_t insert_position = 0) {
    const std::string& text = texts_.emplace_back(raw);
    const std::string& value = texts_.emplace_back(std::string(raw) + "\n");
    PendingLine pending;
    pending.raw = text;
    pending.compared = value;
    pending.line_number = number;
    pending.insert_position = insert_position;
    pending.ending = domain::LineEnding::Lf;
    return pending;
  }

  // Lines numbered from `first_number` on.
  std::vector<PendingLine> lines(const std::vector<std::string>& raws, std::size_t first_number,
                                 std::size_t insert_position = 0) {
    std::vector<PendingLine> out;
    for (std::size_t k = 0; k < raws.size(); ++k) out.push_back(line(raws[k], first_number + k, insert_position));
    return out;
  }

 private:
  std::deque<std::string> texts_;
};

}  // namespace quorvel::comparison::text
