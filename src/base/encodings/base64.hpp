#pragma once

#include <string>
#include <string_view>

namespace quorvel::encodings {

// RFC 4648 Base64 with the standard alphabet and "=" padding.
std::string base64_encode(std::string_view bytes);

}  // namespace quorvel::encodings
