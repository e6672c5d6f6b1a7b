// The sheet comparison of two sheet texts: the first bytes choose the switches, key columns and
// number tolerance, the rest is the left and the right text between a NUL byte. A text against
// itself has no differences; ids run 0 … n − 1, the counts cover what is listed, and each row
// record points at its difference.

#include <atomic>
#include <cstdint>
#include <string>

#include "engines/spreadsheet/sheet_comparison.hpp"
#include "driver/fuzz_check.hpp"

namespace {

using quorvel::domain::TextCompareOptions;

// Takes three bytes off the front of the caller's view, so what remains is the text to compare. An
// input shorter than three bytes is left whole, with default options and formulas unchanged.
TextCompareOptions options_from(std::string_view& input, bool& formulas) {
  TextCompareOptions options;
  if (input.size() < 3) return options;
  const std::uint8_t switches = quorvel::fuzz::take_byte(input);
  options.trim_whitespace = (switches & 1) != 0;
  options.ignore_whitespace = (switches & 2) != 0;
  options.ignore_case = (switches & 4) != 0;
  options.ignore_punctuation = (switches & 8) != 0;
  formulas = (switches & 16) != 0;
  if (switches & 32) options.ignore_rules.push_back({"[0-9]+", quorvel::domain::TextIgnoreRuleKind::Text, true, {}});
  if (switches & 64) options.ignore_rules.push_back({"^X", quorvel::domain::TextIgnoreRuleKind::Lines, true, {}});
  const std::uint8_t keys = quorvel::fuzz::take_byte(input);
  // Bits 1 and 2 together give keys for two names that differ only in case, the second with two
  // key columns.
  if (keys & 1) options.sheet_keys["Data"] = {"id"};
  if (keys & 2) options.sheet_keys["data"] = {"A", "b"};
  if (keys & 4) options.sheet_keys["Sheet1"] = {"B"};
  const std::uint8_t tolerance = quorvel::fuzz::take_byte(input);
  // The lower half of the byte range leaves the tolerance unset. From 128 up it grows in
  // sixteenths: 128 gives 0, 136 gives 0.5 and 255 gives 7.9375.
  if (tolerance >= 128) options.number_tolerance = std::to_string((tolerance - 128) / 16.0);
  return options;
}

void check(const quorvel::comparison::document::spreadsheet::SheetComparison& compared) {
  const auto& result = compared.result;
  const auto& summary = result.summary;
  // The list is capped while the counts may go on past it, which is why the checks on the counts
  // use >= and not equality.
  FUZZ_CHECK(result.differences.size() <= 50'000);
  FUZZ_CHECK(summary.added + summary.removed + summary.changed >= result.differences.size());
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::uint64_t changed = 0;
  for (std::size_t i = 0; i < result.differences.size(); ++i) {
    const auto& d = result.differences[i];
    FUZZ_CHECK(d.id == i);
    added += d.change_type == quorvel::domain::LineChangeType::Added;
    removed += d.change_type == quorvel::domain::LineChangeType::Removed;
    changed += d.change_type == quorvel::domain::LineChangeType::Changed;
  }
  FUZZ_CHECK(summary.added >= added && summary.removed >= removed && summary.changed >= changed);
  // The record is an index into the differences, so when the list is empty no sheet may hold a row
  // record.
  for (const auto& sheet : compared.sheets)
    for (const auto& row : sheet.rows) FUZZ_CHECK(row.difference < result.differences.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  std::string_view input = fuzz::as_text(data, size);
  bool formulas = false;
  const TextCompareOptions options = options_from(input, formulas);
  // Only the first NUL separates the texts; later ones stay in the right text. With no NUL, substr
  // takes the whole input as left and right is empty.
  const std::size_t cut = input.find('\0');
  const std::string_view left = input.substr(0, cut);
  const std::string_view right = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  std::atomic<bool> cancel = false;
  const auto compared = comparison::document::spreadsheet::compare(left, right, options, formulas, cancel);
  if (!compared) return 0;
  check(*compared);
  // The options and the left text have already been accepted in the first comparison, so here a
  // failure is an error and not a reason to stop early.
  const auto same = comparison::document::spreadsheet::compare(left, left, options, formulas, cancel);
  FUZZ_CHECK(same.has_value());
  FUZZ_CHECK(same->result.differences.empty() && same->result.summary.total == 0);
  return 0;
}
