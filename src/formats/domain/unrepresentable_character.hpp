#pragma once

#include "base/encodings/unrepresentable_character.hpp"

namespace quorvel::domain {

// The record is made where text is encoded; results name it among the other records.
using UnrepresentableCharacter = encodings::UnrepresentableCharacter;

}  // namespace quorvel::domain
