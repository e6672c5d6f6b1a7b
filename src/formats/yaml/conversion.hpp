#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/warnings/source_warning.hpp"
#include "formats/yaml/node.hpp"
#include "base/value/spelling_table.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::yaml {

// The place of a node while it is converted: a chain of steps up to the document root.
struct Location {
  enum class Step { Root, Index, Key };
  const Location* parent = nullptr;
  Step step = Step::Root;
  std::size_t index = 0;
  std::string_view key;

  static Location root() { return Location{}; }
  Location at_index(std::size_t i) const { return Location{this, Step::Index, i, {}}; }
  Location at_key(std::string_view k) const { return Location{this, Step::Key, 0, k}; }

  // "$", then "[i]", ".name" or "[\"other name\"]" per step.
  std::string path() const;
  // The RFC 6901 pointer: "" for the root.
  std::string pointer() const;
};

// What converting YAML nodes gathers besides the tree.
struct Conversion {
  std::vector<warnings::SourceWarning> warnings;
  value::SpellingTable spellings;
};

// Adds the node to the tree being built at the builder's place: tags and non-finite numbers
// become warnings, exact numbers their double with the spelling recorded by pointer, keys that
// read alike keep their first place with the last value. The node is consumed.
void to_json(Node&& node, std::string_view label, const Location& location, value::TreeBuilder& out,
             Conversion& conversion);

// The first thing in the node that JSON cannot hold, as a fragment that begins with "has".
std::optional<std::string> json_incompatibility(const Node& node, const std::string& path);

// Whether the text defines an anchor or uses an alias (outside quotes and comments).
bool uses_anchors_or_aliases(std::string_view text);

// Whether a node can start at byte `position` of one line.
bool node_start(std::string_view line, std::size_t position);

}  // namespace quorvel::comparison::yaml
