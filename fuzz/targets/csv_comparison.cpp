// The CSV comparison of two texts: the first bytes choose the options (switches, tolerance,
// delimiter, page, key, ignored and sort columns), the rest is the left and the right text
// between a NUL byte. Paged and unpaged; a text against itself has no differences.

#include <cstdint>
#include <string>

#include "engines/csv/result_pages.hpp"
#include "driver/fuzz_check.hpp"

namespace {

using quorvel::comparison::csv::CsvCompareOptions;

CsvCompareOptions options_from(std::string_view& input) {
  CsvCompareOptions options;
  if (input.size() < 4) return options;
  const std::uint8_t switches = quorvel::fuzz::take_byte(input);
  options.case_sensitive = (switches & 1) == 0;
  options.trim_whitespace = (switches & 2) != 0;
  options.has_header_row = (switches & 4) == 0;
  options.sort_descending = (switches & 8) != 0;
  options.changed_rows_only = (switches & 16) != 0;
  if (switches & 32) options.key_columns = {"id"};
  if (switches & 64) options.ignored_columns = {"b", "price2"};
  if (switches & 128) options.sort_column = "a";
  const std::uint8_t tolerance = quorvel::fuzz::take_byte(input);
  options.number_tolerance = tolerance < 128 ? 0.0 : (tolerance - 128) / 8.0;
  const std::uint8_t delimiter = quorvel::fuzz::take_byte(input);
  if (delimiter >= 0x20 && delimiter < 0x7F && delimiter != 'a') options.delimiter = std::string(1, static_cast<char>(delimiter));
  const std::uint8_t page = quorvel::fuzz::take_byte(input);
  options.page_size = page % 8;
  options.page_start = page / 32;
  return options;
}

void check_result(const quorvel::domain::CsvComparisonResult& result, bool paged) {
  FUZZ_CHECK(result.differences.size() <= result.page_size);
  FUZZ_CHECK(!paged || result.page_size <= 2000);
  FUZZ_CHECK(quorvel::domain::counted_total(result.summary) >=
             result.summary.added + result.summary.removed + result.summary.changed);
  for (const auto& row : result.differences)
    FUZZ_CHECK(row.difference_type != quorvel::domain::RowDifferenceType::Changed || !row.changed_cells.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  std::string_view input = fuzz::as_text(data, size);
  const CsvCompareOptions options = options_from(input);
  const std::size_t cut = input.find('\0');
  const std::string_view left = input.substr(0, cut);
  const std::string_view right = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  for (bool paged : {false, true}) {
    auto result = comparison::csv::compare_window(left, right, options, paged);
    if (result) check_result(*result, paged);
  }
  auto complete = comparison::csv::compare_complete_with(left, right, options);
  if (complete) {
    check_result(*complete, false);
    // The listing of differing rows (which, keyed, keeps only the pairs it shows) is the listing
    // of every pair less its unchanged rows.
    CsvCompareOptions every_pair = options;
    every_pair.changed_rows_only = false;
    every_pair.page_start = 0;
    auto every = comparison::csv::compare_window(left, right, every_pair, false);
    FUZZ_CHECK(every.has_value());
    if (every) {
      std::erase_if(every->differences, [](const auto& row) { return row.difference_type == quorvel::domain::RowDifferenceType::Unchanged; });
      FUZZ_CHECK(every->differences == complete->differences);
    }
  }
  auto same = comparison::csv::compare_window(left, left, options, true);
  if (same) {
    FUZZ_CHECK(same->summary.added == 0 && same->summary.removed == 0 && same->summary.changed == 0);
    FUZZ_CHECK(domain::counted_total(same->summary) == 0);
  }
  return 0;
}
