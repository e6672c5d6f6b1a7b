#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formats/json/internal/place.hpp"
#include "formats/json/syntax.hpp"
#include "base/value/spelling_table.hpp"
#include "base/value/value.hpp"

namespace quorvel::comparison::json::syntax {

// Where every value, member and item of a JSON or JSONC text sits. Offsets are bytes; spans are
// half-open.

struct Child;

struct Container {
  enum class Kind { Object, Array };
  Kind kind = Kind::Array;
  std::vector<Child> children;  // in text order, repeated names included
  // Just after the last child's comma, or its value when it has none; just after the opening
  // bracket when there are no children.
  std::size_t content_end = 0;
  bool trailing_comma = false;
  std::size_t start = 0;  // the opening bracket
  std::size_t end = 0;    // just after the closing bracket
};

struct Scalar {
  value::Value value;  // null, boolean, number or string
  std::size_t start = 0;
  std::size_t end = 0;  // a string's span includes both quotes
};

struct Node {
  std::variant<Scalar, Container> form;

  std::size_t start() const noexcept;
  std::size_t end() const noexcept;
  const Container* container() const noexcept { return std::get_if<Container>(&form); }
  const Scalar* scalar() const noexcept { return std::get_if<Scalar>(&form); }
};

struct Child {
  bool has_comma = false;
  // Where the comma was found; without one, the byte that followed the value and its gap.
  std::size_t separator = 0;
  Node node;
  std::optional<std::string> name;  // decoded; members only
  // Just after the opening bracket for the first child, just after the previous comma otherwise.
  std::size_t region_start = 0;
  std::size_t start = 0;  // the member's opening name quote, or the item's value
};

// The outline of the single value in the text from `start` on, with the reader's gap rules and
// nesting limit. Fails where the reader fails.
std::expected<Node, Failure> outline(std::string_view text, std::size_t start = 0);

}  // namespace quorvel::comparison::json::syntax

namespace quorvel::comparison::json {

// Walks an outline beside the value read from the same text and appends the spellings that the
// spelling rule keeps; of members with a repeated name only the last, kept one counts.
void spellings_at(const syntax::Node& node, std::string_view text, const value::Value& v, const Place& place,
                  value::SpellingTable& table);

// The spelling table of a whole document for a value already read from it; empty when the text
// does not outline.
value::SpellingTable document_spellings(std::string_view text, const value::Value& v);

}  // namespace quorvel::comparison::json
