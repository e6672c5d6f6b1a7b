#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The general entities of a document's type declarations: which are read (internal ones whose
// replacement text is plain text) and which are only known by name, and how much text their
// references would expand to.

namespace quorvel::comparison::xml {

struct EntityDeclaration {
  std::string name;
  // The replacement text, for an entity that is read.
  std::optional<std::string> replacement;
};

// The general entity declarations of one document type declaration's text, in order; parameter
// entities and nameless pieces are passed over.
std::vector<EntityDeclaration> entity_declarations(std::string_view doctype);

// How often each reference "&name;" occurs in a text, counted in one pass so that any number of
// declarations is priced in time linear in the text.
class ReferenceCounts {
 public:
  explicit ReferenceCounts(std::string_view text);
  std::uint64_t count(std::string_view name) const;

 private:
  std::unordered_map<std::string_view, std::uint64_t> counts_;
};

// The bytes the readable declarations would expand the text to: each count times the replacement
// length, summed, saturating instead of overflowing.
std::uint64_t expansion_estimate(const std::vector<EntityDeclaration>& declarations, const ReferenceCounts& counts);

// The entities one read knows: the readable ones, and every declared name.
struct Entities {
  std::unordered_map<std::string, std::string> readable;
  std::unordered_set<std::string> declared_names;
};

}  // namespace quorvel::comparison::xml
