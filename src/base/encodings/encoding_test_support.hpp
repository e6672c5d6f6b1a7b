#pragma once

#include <string_view>

#include "base/encodings/text_encoding.hpp"

// Test support: an encoding the test knows by name.
namespace quorvel::encodings::testing {

inline TextEncoding named(std::string_view name) { return *TextEncoding::from_name(name); }

}  // namespace quorvel::encodings::testing
