#pragma once

#include <cstddef>
#include <string>

namespace quorvel::encodings {

// Reserves room for a decoder's output. For outputs of many megabytes it asks the kernel for huge
// pages: on fresh memory the page faults, not the decoding, would otherwise take most of the time.
void reserve_output(std::string& text, std::size_t capacity);

}  // namespace quorvel::encodings
