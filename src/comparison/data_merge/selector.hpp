#pragma once

#include <string>
#include <string_view>

namespace quorvel::comparison::data_merge {

// One part of a keyed item step ([name=value]): the text as it is when it is not empty and only
// ASCII letters, digits and "_", otherwise the text as a JSON string.
std::string selector(std::string_view text);

}  // namespace quorvel::comparison::data_merge
