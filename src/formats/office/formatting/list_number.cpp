/*
 * Writes a list item's value as letters, roman numerals or digits, picked by the exact name of the
 * format. Letters and roman numerals are capped, so even the largest value gives a short text.
 * LONGEST_LIST_NUMBER in the header rests on these caps and must be checked if one is raised.
 */
#include "formats/office/formatting/list_number.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace quorvel::comparison::document::formatting {

namespace {

constexpr std::size_t most_repeated_letters = 8;
constexpr std::uint32_t largest_roman = 3'999;
// Largest first, with pairs such as "cm" as steps of their own, so taking the biggest step that
// fits is enough: 1994 gives m, cm, xc, iv.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 13> roman_steps{{{1000, "m"},
                                                                                  {900, "cm"},
                                                                                  {500, "d"},
                                                                                  {400, "cd"},
                                                                                  {100, "c"},
                                                                                  {90, "xc"},
                                                                                  {50, "l"},
                                                                                  {40, "xl"},
                                                                                  {10, "x"},
                                                                                  {9, "ix"},
                                                                                  {5, "v"},
                                                                                  {4, "iv"},
                                                                                  {1, "i"}}};

std::string list_letters(std::uint32_t value, bool upper) {
  // 0 is treated like 1, as `value - 1` would wrap around.
  const std::uint32_t n = value == 0 ? 0 : value - 1;
  const char letter = static_cast<char>((upper ? 'A' : 'a') + n % 26);
  // The letter repeats after z instead of counting on: 53 gives n = 52, so letter "a" and 52 / 26
  // + 1 = 3 times, "aaa".
  const std::size_t times = std::min<std::size_t>(n / 26 + 1, most_repeated_letters);
  return std::string(times, letter);
}

std::string list_roman(std::uint32_t value, bool upper) {
  // Without the cap a huge value would add an "m" for each thousand. 0 takes no step and gives an
  // empty text.
  std::uint32_t rest = std::min(value, largest_roman);
  std::string out;
  for (const auto& [step, letters] : roman_steps) {
    while (rest >= step) {
      out += letters;
      rest -= step;
    }
  }
  if (upper)
    for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

std::string list_number(std::uint32_t value, std::string_view format) {
  if (format.empty() || format == "none") return {};
  if (format == "A" || format == "upperLetter") return list_letters(value, true);
  if (format == "a" || format == "lowerLetter") return list_letters(value, false);
  if (format == "I" || format == "upperRoman") return list_roman(value, true);
  if (format == "i" || format == "lowerRoman") return list_roman(value, false);
  if (format == "decimalZero") return fmt::format("{:02}", value);
  // Names not listed above, such as "decimal" or "ordinal", end up here.
  return fmt::format("{}", value);
}

}  // namespace quorvel::comparison::document::formatting
