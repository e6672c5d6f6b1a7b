#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace quorvel::comparison::yaml {

// How chosen scalars of a text were written: plain (no quotes, no block style, no tag) or not,
// by their place (document index from 0, JSON Pointer) and by their text. The node reader cannot
// tell a plain << from a quoted "<<"; this second reading of the events can.
struct ScalarStyles {
  // (document, pointer of the scalar) -> written plain, for scalars that are not mapping keys.
  std::map<std::pair<std::size_t, std::string>, bool> values;
  // (document, pointer of the mapping, key text) -> written plain, for mapping keys.
  std::map<std::tuple<std::size_t, std::string, std::string>, bool> keys;
  // text -> (seen plain, seen not plain), for every recorded scalar.
  std::unordered_map<std::string, std::pair<bool, bool>> texts;

  // Records the scalars whose text the filter accepts; a syntax error ends the reading quietly.
  static ScalarStyles read(std::string_view text, const std::function<bool(std::string_view)>& filter);

  // The recorded style of the scalar at a place, else how its text was written elsewhere.
  bool value_plain(std::size_t document, const std::string& pointer, std::string_view text) const;
  // The recorded style when given; else true when the text was seen plain and never otherwise.
  bool written_plain(std::optional<bool> recorded, std::string_view text) const;
};

}  // namespace quorvel::comparison::yaml
