#pragma once

#include <string_view>

namespace quorvel::comparison::toml {

// Whether the whole text reads as a TOML document, by the reader the comparison uses.
bool reads_as_toml(std::string_view text);

}  // namespace quorvel::comparison::toml
