#pragma once

#include <cstddef>

namespace quorvel::encodings {

// A stretch of a text in bytes: its first byte and the byte after its last.
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

}  // namespace quorvel::encodings
