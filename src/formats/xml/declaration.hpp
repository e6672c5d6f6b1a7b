#pragma once

#include <optional>
#include <string_view>

namespace quorvel::comparison::xml {

// The encoding an XML declaration at the very start of the text names (after a byte-order mark),
// as written; none without a declaration or without an encoding in it.
std::optional<std::string_view> declared_encoding(std::string_view text) noexcept;

}  // namespace quorvel::comparison::xml
