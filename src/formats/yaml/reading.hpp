#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/warnings/source_warning.hpp"
#include "base/errors/app_error.hpp"
#include "base/value/spelling_table.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::yaml {

// The deepest nesting of flow collections the raw text may have before the reader sees it.
inline constexpr std::size_t flow_nesting_limit = 1000;

// What one side compares: the tree (one document, or an array of the stream's documents), the
// warnings in the order they arose, and the exact spellings by JSON Pointer.
struct ComparedYaml {
  value::Document value;
  std::vector<warnings::SourceWarning> warnings;
  value::SpellingTable spellings;
};

// What a stream is read for: one side of a comparison, where a repeated key becomes a warning
// (the last value is used); or a document a JSON patch addresses, where a repeated key fails
// the reading and what no JSON value holds is looked for.
enum class Purpose { Comparison, Patch };

struct SideReading {
  ComparedYaml compared;
  bool multiple_documents = false;
  bool anchors_or_aliases = false;
  // For a patch: the first thing the stream holds that JSON cannot, as a fragment that begins
  // with "has"; the tree is then not made.
  std::optional<std::string> json_incompatibility;
};

// Reads every document of a YAML stream (a leading byte-order mark dropped): refuses flow
// nesting beyond 1,000 levels before parsing, guards alias expansion with a budget of text
// length / 2 + 2,000,000 nodes, keeps long numbers' spellings, applies merge keys (a quoted "<<"
// stays a key) and marks plain numbers beyond the double range. `label` names the side in errors.
// Most texts are read straight into the tree; the rest, and every failure, through YAML nodes.
std::expected<SideReading, errors::AppError> read_stream(std::string_view text, std::string_view label,
                                                         Purpose purpose = Purpose::Comparison);

// Whether the bytes hold a number of 16 or more digits, or with an exponent of 3 or more digits,
// whose double says less than its text.
bool long_numbers(std::string_view text);

}  // namespace quorvel::comparison::yaml
