#pragma once

#include <string>
#include <string_view>

namespace quorvel::encodings {

// The lowercase hexadecimal SHA-256 digest of the bytes.
std::string sha256_hex(std::string_view bytes);

}  // namespace quorvel::encodings
