// The rows a two-sided report draws of two texts: every left line in exactly one row, in order;
// in line order every right line too, and with the line order ignored every right line that takes
// part; and change rows exactly when the line comparison counts a difference, but for the texts
// that differ only in one final line break with the line order ignored, which the report words
// as a paragraph instead of rows. The rows drawn with HTML are the same rows.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/encodings/utf8.hpp"
#include "base/errors/app_error.hpp"
#include "driver/fuzz_check.hpp"
#include "engines/text/line_comparison.hpp"
#include "engines/text/text_rows.hpp"
#include "face/report_render/drawn_rows.hpp"

namespace {

quorvel::domain::TextCompareOptions row_options(std::uint8_t first, std::uint8_t second) {
  quorvel::domain::TextCompareOptions options;
  options.ignore_whitespace = (first & 0x01) != 0;
  options.ignore_all_whitespace = (first & 0x02) != 0;
  options.ignore_typography = (first & 0x04) != 0;
  options.ignore_punctuation = (first & 0x08) != 0;
  options.trim_whitespace = (first & 0x10) != 0;
  options.ignore_blank_lines = (first & 0x20) != 0;
  options.ignore_case = (first & 0x40) != 0;
  options.normalize_line_endings = (first & 0x80) == 0;
  options.ignore_line_order = (second & 0x01) != 0;
  if ((second & 0x02) != 0) options.number_tolerance = "0.5";
  if ((second & 0x04) != 0)
    options.ignore_rules.push_back({"[0-9]+", quorvel::domain::TextIgnoreRuleKind::Lines, true, std::nullopt});
  if ((second & 0x08) != 0)
    options.ignore_rules.push_back({"x+", quorvel::domain::TextIgnoreRuleKind::Text, true, std::nullopt});
  if ((second & 0x10) != 0) options.sync_points.push_back({2, 1});
  if ((second & 0x20) != 0) {
    options.ignore_comments = true;
    options.language = "python";
  }
  return options;
}

bool ends_with_break(std::string_view text) { return text.empty() || text.ends_with('\n') || text.ends_with('\r'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  using comparison::text::TextRow;
  std::string_view input = fuzz::as_text(data, size);
  const auto first = fuzz::take_byte(input);
  const auto second = fuzz::take_byte(input);
  const auto sides = fuzz::split_at(input, '\0');
  const std::string left = encodings::lossy_utf8(sides[0]);
  const std::string right = sides.size() < 2 ? std::string() : encodings::lossy_utf8(sides[1]);
  const auto options = row_options(first, second);

  const comparison::text::TextRows rows(left, right, options, options.language);
  std::size_t next_left = 0;
  std::size_t next_right = 0;
  std::vector<char> right_seen(rows.right().lines.size(), 0);
  bool changes = false;
  for (const TextRow& row : rows.rows()) {
    FUZZ_CHECK(row.has_left() || row.has_right());
    if (row.has_left()) FUZZ_CHECK(row.left == next_left++);
    if (row.has_right()) {
      FUZZ_CHECK(row.right < right_seen.size() && !right_seen[row.right]);
      right_seen[row.right] = 1;
      if (!options.ignore_line_order) FUZZ_CHECK(row.right == next_right++);
    }
    if (row.kind == comparison::text::RowKind::Changed) FUZZ_CHECK(row.has_left() && row.has_right());
    if (row.kind == comparison::text::RowKind::Removed) FUZZ_CHECK(row.has_left() && !row.has_right());
    if (row.kind == comparison::text::RowKind::Added) FUZZ_CHECK(!row.has_left() && row.has_right());
    changes = changes || comparison::text::is_change(row.kind);
  }
  FUZZ_CHECK(next_left == rows.left().lines.size());
  if (!options.ignore_line_order) FUZZ_CHECK(next_right == rows.right().lines.size());
  for (const std::size_t kept : rows.right().kept) FUZZ_CHECK(right_seen[kept]);

  const auto compared = comparison::text::compare_without_analysis(left, right, options, options.language);
  // Sync points past a text's lines are refused by the comparison; the rows still hold every line.
  if (!compared) {
    FUZZ_CHECK(!options.sync_points.empty() && compared.error().kind() == errors::AppError::Kind::InvalidSyncPoint);
  } else {
    const bool counted = compared->summary.added + compared->summary.removed + compared->summary.changed > 0;
    const bool final_newline_page =
        options.ignore_line_order && counted && !changes && ends_with_break(left) != ends_with_break(right);
    if (!final_newline_page) FUZZ_CHECK(changes == counted);
  }

  const auto drawn = report::diff_rows_drawn(left, right, options, options.language, true);
  FUZZ_CHECK(drawn.size() == rows.rows().size());
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    FUZZ_CHECK(drawn[i].kind == rows.rows()[i].kind);
    if (drawn[i].left) FUZZ_CHECK(encodings::is_valid_utf8(drawn[i].left->html));
    if (drawn[i].right) FUZZ_CHECK(encodings::is_valid_utf8(drawn[i].right->html));
  }
  return 0;
}
