#pragma once

#include <functional>
#include <string>

#include "formats/image/decode.hpp"

// What the decoding tests share: a cancel check that never cancels, the truncation reason, and
// a result as one text.

namespace quorvel::comparison::image_decode::testing {

inline const std::function<bool()> NEVER = [] { return false; };
inline const std::string CUT = "the file ends before its image data does, so it could not be decoded";

inline std::string reason_of(const DecodeResult& result) {
  if (result) return "(decoded)";
  return result.error().canceled ? "(canceled)" : result.error().reason;
}

}  // namespace quorvel::comparison::image_decode::testing
