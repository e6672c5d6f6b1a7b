#pragma once

#include <string_view>
#include <vector>

#include "core/text_numbers/number.hpp"

namespace quorvel::comparison::text_numbers {

// Lines with their numbers taken out, kept alive for the views the pairing functions take.
struct LinesWithNumbers {
  explicit LinesWithNumbers(const std::vector<std::string_view>& lines) : texts(lines) {
    for (std::string_view line : lines) taken.push_back(numbers_taken_out(line));
    for (const LineWithNumbers& t : taken) views.push_back({t.wording, t.numbers});
  }
  std::vector<std::string_view> texts;
  std::vector<LineWithNumbers> taken;
  std::vector<LineNumbersView> views;
};

}  // namespace quorvel::comparison::text_numbers
