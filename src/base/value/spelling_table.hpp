#pragma once

#include <string>
#include <vector>

namespace quorvel::value {

// The written text of one number whose double says less than the text, keyed by JSON Pointer.
struct NumberSpelling {
  std::string pointer;
  std::string spelling;
  friend bool operator==(const NumberSpelling&, const NumberSpelling&) = default;
};

// A reader's spellings, in reading order.
using SpellingTable = std::vector<NumberSpelling>;

}  // namespace quorvel::value
