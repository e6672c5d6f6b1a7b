#pragma once

#include <cstdint>
#include <string>

namespace quorvel::encodings {

// One character an encoding cannot hold, located for the user.
struct UnrepresentableCharacter {
  std::string character;  // the one character, as UTF-8
  std::string code;       // "U+00E9", "U+1F600"
  std::uint64_t line = 0;    // 1-based
  std::uint64_t column = 0;  // 1-based, in characters

  friend bool operator==(const UnrepresentableCharacter&, const UnrepresentableCharacter&) = default;
};

}  // namespace quorvel::encodings
