#pragma once

#include <string_view>

#include "base/encodings/text_encoding.hpp"

namespace quorvel::encodings {

// The one legacy-encoding detector (uchardet): its guess for the bytes, mapped through the label
// table; windows-1252 when it knows nothing better.
WhatwgEncoding legacy_guess(std::string_view bytes);

// Decodes IBM code page 437, the code page of ZIP member names that are not UTF-8.
std::string decode_cp437(std::string_view bytes);

}  // namespace quorvel::encodings
