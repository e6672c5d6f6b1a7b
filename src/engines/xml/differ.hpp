#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/xml/paths.hpp"
#include "formats/domain/difference_type.hpp"
#include "formats/domain/structured_difference.hpp"
#include "base/value/tree.hpp"
#include "base/value/value.hpp"

// The element comparison: walks two element values of the XML value form and collects one
// entry per difference, in a fixed order: name, attributes, child order, paired children depth
// first, then children only on the left, then only on the right.

namespace quorvel::comparison::xml {

// The list is cut here by the caller; the differ collects one entry more to know it was cut.
inline constexpr std::size_t difference_cap = 10'000;

class XmlDiffer {
 public:
  explicit XmlDiffer(const NamespacePrefixes& prefixes) : prefixes_(prefixes) {}

  struct Place {
    std::string left_path;
    std::string right_path;
    std::string left_display;
    std::string right_display;
  };

  void element(const value::Node& left, const value::Node& right, const Place& place);
  std::string display_name(std::string_view canonical) const { return xml::display_name(canonical, prefixes_); }
  std::vector<domain::StructuredDifference> take() { return std::move(differences_); }

 private:
  using Side = std::optional<std::pair<value::Value, std::string_view>>;
  bool full() const noexcept { return differences_.size() > difference_cap; }
  void push(domain::DifferenceType type, std::string path, std::string right_path, std::string display_path, Side left,
            Side right, std::string description);
  void attributes(const value::Node& left, const value::Node& right, const Place& place);
  void children(const value::Node& left, const value::Node& right, const Place& place);
  void unmatched(const value::Node& item, const std::string& step, std::string path, std::string right_path,
                 const std::string& parent_display, bool left_side);

  const NamespacePrefixes& prefixes_;
  std::vector<domain::StructuredDifference> differences_;
  bool preserve_space_ = false;
};

// The markup an element comparison does not look at, in document order.
struct UnreadMarkup {
  std::vector<std::string_view> processing_instructions;
  std::vector<std::string_view> document_types;
  std::vector<std::string_view> comments;
};

// One pass over a text; CDATA sections are stepped over.
UnreadMarkup scan_unread_markup(std::string_view text);

// One note per kind of markup whose lists differ.
std::vector<std::string> unread_markup_notes(const UnreadMarkup& left, const UnreadMarkup& right);

}  // namespace quorvel::comparison::xml
