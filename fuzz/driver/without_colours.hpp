#pragma once

#include <string>
#include <string_view>

#include "driver/fuzz_check.hpp"

namespace quorvel::fuzz {

// The text without the colour sequences the terminal painter writes ("\x1b[" digits and ';'
// then "m"); any other escape fails the check.
inline std::string without_colours(std::string_view painted) {
  std::string plain;
  for (std::size_t i = 0; i < painted.size();) {
    if (painted.compare(i, 2, "\x1b[") == 0) {
      const std::size_t end = painted.find('m', i);
      FUZZ_CHECK(end != std::string_view::npos);
      FUZZ_CHECK(painted.find_first_not_of("0123456789;", i + 2) == end);
      i = end + 1;
      continue;
    }
    plain += painted[i++];
  }
  return plain;
}

}  // namespace quorvel::fuzz
