#pragma once

#include <string>
#include <string_view>

namespace quorvel::comparison::structured {

// The full Unicode lower-case mapping of a UTF-8 text.
std::string lower_case(std::string_view text);
// The canonical composition (NFC) of a UTF-8 text.
std::string composed(std::string_view text);

}  // namespace quorvel::comparison::structured
