#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/value/tree.hpp"

namespace quorvel::comparison::data {

// The value at a value path as object_path writes them ("$", ".name", "[\"name\"]", "[3]"), or
// none; selectors and stars find nothing.
const value::Node* value_at(const value::Node& root, std::string_view path);

// Value path to the position at which a pre-order walk first met the place.
using DocumentOrder = std::unordered_map<std::string, std::uint64_t>;

// Adds the place of `value` at `path` and every place below it; places already present keep their
// first position, so filling from the left root and then the right one puts the right's own
// places after all of the left's.
void document_order(const value::Node& value, const std::string& path, DocumentOrder& order);

}  // namespace quorvel::comparison::data
