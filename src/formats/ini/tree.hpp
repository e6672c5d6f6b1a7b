#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/warnings/source_warning.hpp"
#include "base/errors/app_error.hpp"
#include "base/value/spelling_table.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::ini {

// One INI side read as data: the warnings with the value path each is about, an empty spelling
// table (INI values are never numbers), and the tree.
struct Parsed {
  std::vector<std::pair<std::string, warnings::SourceWarning>> warnings;
  value::SpellingTable spellings;
  value::Document value;
  // A repeated section or key, or both forms of one key: the tree holds only one of them.
  bool leaves_out = false;
};

// Reads an INI text into the data tree: a leading byte-order mark is dropped (texts of three
// bytes or more); keys before the first section and the sections are the top-level members, a
// section is an object of its keys; values are strings, null for a key without a separator, and
// an array for a key written key[]. Repeated sections and keys, the two forms of one key and a
// key named like a later section do not fail: the later line wins and a warning says so.
std::expected<Parsed, errors::AppError> parse(std::string_view text, std::string_view label);

}  // namespace quorvel::comparison::ini
