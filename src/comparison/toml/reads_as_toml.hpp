#pragma once

#include <string_view>

namespace quorvel::comparison::toml {

// Whether the whole text is a valid TOML document.
bool reads_as_toml(std::string_view text);

}  // namespace quorvel::comparison::toml
