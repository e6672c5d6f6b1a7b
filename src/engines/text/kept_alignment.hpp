#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "engines/text/edit_operation.hpp"
#include "formats/domain/text_options.hpp"

namespace quorvel::comparison::text {

// How a line comparison lined up the compared lines of two texts, kept so that an output that
// would line up the same lines again (the terminal diff, the text a patch is drawn to) reads it
// instead. The comparison keeps it only where each compared line's value is the line as those
// outputs key it: lines matched in order, no U+FFFD keyed by the bytes it stood for, and no
// compared last line without a line break (the comparison lends it an ending, the outputs mark it).
struct KeptAlignment {
  // The line search's script over compared positions, before a number tolerance pairs lines.
  EditScript operations;
  // The options and comment language the lines were compared under.
  domain::TextCompareOptions options;
  std::optional<std::string> comment_language;
  // Compared positions on each side.
  std::size_t left_count = 0;
  std::size_t right_count = 0;
};

}  // namespace quorvel::comparison::text
