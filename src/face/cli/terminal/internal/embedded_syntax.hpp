#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// The grammars and the theme built into the program from data/syntax/ (generated at build time).
namespace quorvel::cli::terminal::embedded {

struct EmbeddedGrammar {
  std::string_view name;   // display name
  std::string_view scope;  // scope name of the grammar's root
  std::span<const std::string_view> extensions;  // lower case, without the dot
  std::span<const std::string_view> names;       // further names it is found by
  std::size_t offset;       // of its zlib stream in packed_grammars; none for plain text
  std::size_t packed_size;  // 0 for plain text, which has no document
  std::size_t size;         // of the inflated JSON document
};

// An extension and the grammar (index into grammars) that claims it; the first claim wins.
struct ExtensionClaim {
  std::string_view extension;
  std::size_t grammar;
};

extern const std::span<const EmbeddedGrammar> grammars;  // plain text first
extern const std::span<const ExtensionClaim> extension_claims;
extern const std::string_view packed_grammars;
extern const std::string_view theme_document;

}  // namespace quorvel::cli::terminal::embedded
