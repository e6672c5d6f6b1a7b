// The line comparison of two texts: any pair of decoded texts (valid UTF-8, as every road in hands
// it), under switches chosen by the first two bytes, compares without failing; a text compared with itself has no differences; every difference
// is numbered by its place and its previews are valid UTF-8, so the result document stays valid JSON.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "engines/text/line_comparison.hpp"
#include "formats/domain/text_comparison_result.hpp"
#include "formats/domain/text_options.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"

namespace {

constexpr std::array<std::string_view, 6> LANGUAGES{"", "C", "Python", "JSON", "YAML", "Rust"};

quorvel::domain::TextCompareOptions options_from(std::uint8_t first, std::uint8_t second) {
  quorvel::domain::TextCompareOptions options;
  options.ignore_whitespace = (first & 0x01) != 0;
  options.ignore_all_whitespace = (first & 0x02) != 0;
  options.ignore_typography = (first & 0x04) != 0;
  options.ignore_punctuation = (first & 0x08) != 0;
  options.trim_whitespace = (first & 0x10) != 0;
  options.ignore_blank_lines = (first & 0x20) != 0;
  options.ignore_case = (first & 0x40) != 0;
  options.normalize_line_endings = (first & 0x80) == 0;
  options.ignore_comments = (second & 0x01) != 0;
  options.ignore_line_order = (second & 0x02) != 0;
  if ((second & 0x04) != 0) options.number_tolerance = "0.5";
  const auto language = LANGUAGES[(second >> 3) % LANGUAGES.size()];
  if (!language.empty()) options.language = std::string(language);
  return options;
}

void check_result(const quorvel::domain::TextComparisonResult& result) {
  for (std::size_t i = 0; i < result.differences.size(); ++i) {
    const auto& difference = result.differences[i];
    FUZZ_CHECK(difference.id == i);
    if (difference.left_preview) FUZZ_CHECK(quorvel::encodings::is_valid_utf8(*difference.left_preview));
    if (difference.right_preview) FUZZ_CHECK(quorvel::encodings::is_valid_utf8(*difference.right_preview));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  std::string_view input = fuzz::as_text(data, size);
  const auto first = fuzz::take_byte(input);
  const auto second = fuzz::take_byte(input);
  const auto sides = fuzz::split_at(input, '\0');
  const std::string left = encodings::lossy_utf8(sides[0]);
  const std::string right = sides.size() < 2 ? left : encodings::lossy_utf8(sides[1]);
  const auto options = options_from(first, second);

  const auto compared = comparison::text::compare_without_analysis(left, right, options, options.language);
  FUZZ_CHECK(compared.has_value());
  check_result(*compared);

  const auto itself = comparison::text::compare_without_analysis(left, left, options, options.language);
  FUZZ_CHECK(itself.has_value());
  FUZZ_CHECK(itself->differences.empty());

  const auto analysed = comparison::text::compare_with_language_cancellable(left, right, options);
  if (const auto* result = std::get_if<domain::TextComparisonResult>(&analysed)) check_result(*result);
  return 0;
}
