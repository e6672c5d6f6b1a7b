#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/value/tree.hpp"

// How the XML comparison names what it found: members of the value form, display names with
// the documents' own prefixes, path steps of child elements, snippets of whole elements, and the
// layout whitespace that paired texts are compared without.

namespace quorvel::comparison::xml {

// Namespace name to the prefix it is shown with (empty: a default namespace, shown bare).
using NamespacePrefixes = std::map<std::string, std::string, std::less<>>;

// The "name" member when it is a string, else empty.
std::string_view name_of(const value::Node& element) noexcept;
// The "content" member when it is an array, else empty.
std::span<const value::Node> content_of(const value::Node& element) noexcept;
// The "text" member of a text item when it is a string, else empty.
std::string_view text_of(const value::Node& item) noexcept;
// The element value of an element item ({"element": ...}); null for every other item.
const value::Node* element_of(const value::Node& item) noexcept;

// The key attribute of an element value: the first of id, key, name, code, ref and uuid present
// with a string value, as (name, value).
std::optional<std::pair<std::string_view, std::string_view>> key_attribute(const value::Node& element) noexcept;

// What naming and pairing read of one content item, found once per list: the element value
// (null for a text item), its name and its key attribute. The walks over a long list then reach
// into each item's members once instead of at every use.
struct ChildFacts {
  const value::Node* element = nullptr;
  std::string_view name;
  // The key attribute's name (null when there is none) and value.
  const std::string_view* key_name = nullptr;
  std::string_view key_value;

  std::optional<std::pair<std::string_view, std::string_view>> key() const noexcept {
    if (!key_name) return std::nullopt;
    return std::pair{*key_name, key_value};
  }
};

std::vector<ChildFacts> child_facts(std::span<const value::Node> content);

// Lists from this many items are walked on the thread pool, in pieces of the grain: each item's
// members lie in memory no cache holds yet, and threads wait for them side by side.
inline constexpr std::size_t parallel_list_size = 2048;
inline constexpr std::size_t parallel_grain = 256;

// Calls walk(begin, end) over [0, count): at once below `serial_below` items, else in pieces of the
// grain on the thread pool. Each piece writes only its own items.
template <typename Walk>
void walk_list(std::size_t count, const Walk& walk, std::size_t serial_below = parallel_list_size) {
  if (count < serial_below) {
    walk(std::size_t{0}, count);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, parallel_grain),
                    [&](const tbb::blocked_range<std::size_t>& range) { walk(range.begin(), range.end()); });
}

// "{urn:a}item" with urn:a shown as p gives "p:item"; without a prefix, "item".
std::string display_name(std::string_view canonical, const NamespacePrefixes& prefixes);

// A member of a value path: "base.name" for plain names, else "base[\"name\"]" as JSON.
std::string json_key(std::string_view base, std::string_view member);

// The display steps of one content list.
class Steps {
 public:
  explicit Steps(std::span<const value::Node> content);
  // Of the list whose facts these are; they must outlive the steps.
  explicit Steps(std::span<const ChildFacts> children);
  Steps(const Steps&) = delete;
  Steps& operator=(const Steps&) = delete;
  // "name", "name[2]" among repeated names, "name[@id=\"7\"]" for a keyed element, with "[2]"
  // after it when siblings share the name and key; empty for text.
  std::string step(std::size_t index, const NamespacePrefixes& prefixes) const;

 private:
  // A keyed element's name, key attribute name and key value.
  using KeyedName = std::tuple<std::string_view, std::string_view, std::string_view>;
  struct KeyedNameHash {
    std::size_t operator()(const KeyedName& k) const noexcept;
  };

  void count_names();

  std::vector<ChildFacts> own_;
  std::span<const ChildFacts> children_;
  // Among elements of the same name, or of the same name and key when keyed.
  std::vector<std::size_t> ordinals_;
  std::unordered_map<std::string_view, std::size_t> name_counts_;
  std::unordered_map<KeyedName, std::size_t, KeyedNameHash> keyed_counts_;
};

inline constexpr std::size_t snippet_limit = 2000;

// Appends the markup of an element; once the text holds `snippet_limit` bytes, further elements
// are left out (texts are still written, as far as the cut can see).
void write_snippet(const value::Node& element, const NamespacePrefixes& prefixes, std::string& out);
// A snippet of `snippet_limit` bytes or more cut to that many at a character boundary, with "…".
std::string cut_snippet(std::string snippet);

// A paired text without the whitespace that only lays the markup out: edge runs holding a line
// feed become nothing at the list's ends and one space between items.
std::string_view laid_out(std::string_view text, bool first, bool last, std::string& scratch);
// The text without space, tab, line feed and carriage return at its ends.
std::string_view trimmed(std::string_view text) noexcept;

}  // namespace quorvel::comparison::xml
