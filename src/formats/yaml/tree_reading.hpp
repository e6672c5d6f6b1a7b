#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "formats/yaml/building.hpp"
#include "base/value/spelling_table.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::yaml {

// How a stream is read straight into the data tree: the alias budget, whether "<<" keys merge,
// and whether long number spellings are kept (the text holds one a double cannot say).
struct TreeRoad {
  AliasBudget budget;
  bool merges = false;
  // Whether the text holds a number spelling a double cannot say (`long_numbers`): told from the
  // text only once a value that depends on it is met, when not given.
  std::optional<bool> long_numbers;
};

// The stream's tree (one document, or an array of them), the exact spellings by JSON Pointer in
// tree order, and the number of documents.
struct TreeReading {
  value::Document value;
  value::SpellingTable spellings;
  std::size_t documents = 0;
};

// Reads the documents of a text (no byte-order mark) from the reader's events into the data tree,
// with the result that building YAML nodes and converting them gives: merge keys applied at each
// mapping's end, aliases sharing the subtree of their anchor (charged to the budget as a replay
// would be). None when the text needs the nodes: tags, keys other than strings, repeated keys,
// non-finite numbers, plain texts beyond the double range, and every failure, whose error the
// node reading words.
std::optional<TreeReading> read_tree(std::string_view text, const TreeRoad& road);

}  // namespace quorvel::comparison::yaml
