#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::comparison::json_patch {

// One step of a value path, with the byte offset of its "." or "[" in the path text.
struct PathStep {
  enum class Kind : std::uint8_t { Member, Index, Selector };
  Kind kind = Kind::Member;
  std::size_t offset = 0;
  std::string name;      // the member name, or a selector's key member name
  std::string key_text;  // a selector's key text
  std::uint64_t index = 0;
  friend bool operator==(const PathStep&, const PathStep&) = default;
};

// The steps of a value path ("$", ".name", "[\"name\"]", "[3]", "[key=text]"); none for a text
// that is not one. "$" alone has no steps.
std::optional<std::vector<PathStep>> path_steps(std::string_view path);

// One name or text of a path at `start`: a JSON string (decoded), or a run of ASCII letters,
// digits and "_".
struct Component {
  std::string text;
  bool quoted = false;
  std::size_t end = 0;  // just past the component
};
std::optional<Component> component(std::string_view path, std::size_t start);

}  // namespace quorvel::comparison::json_patch
