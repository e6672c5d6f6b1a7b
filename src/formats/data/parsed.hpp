#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/warnings/source_warning.hpp"
#include "base/value/spelling_table.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::data {

// A reading warning and the value path it is about.
struct PathWarning {
  std::string path;
  warnings::SourceWarning warning;
  friend bool operator==(const PathWarning&, const PathWarning&) = default;
};

// One document of any data format as its reader gives it to the comparison and the patches.
struct Parsed {
  std::vector<PathWarning> warnings;  // in reading order
  // Numbers whose double says less than their text, listed apart from those the document keeps.
  value::SpellingTable spellings;
  value::Document document;
};

// Value path to the name its own format gives a value the data tree cannot tell apart ("datetime"
// and "float" from TOML; "date", "data" and "real" from property lists), in reading order: a
// later entry for a path replaces an earlier one.
using KindsTable = std::vector<std::pair<std::string_view, std::string_view>>;

// One side of a data comparison as read: the document, notes for the user on how it is
// compared, and the format's own kind names.
struct Reading {
  Parsed parsed;
  std::vector<std::string> notes;
  KindsTable kinds;
  // Keeps the texts that `kinds` views alive: the reader's own buffers, moved here whole.
  std::shared_ptr<const void> kind_texts;
};

}  // namespace quorvel::comparison::data
