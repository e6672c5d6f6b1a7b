#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "base/value/tree.hpp"

namespace quorvel::comparison::api {

// Writes the members of the innermost open object of a builder as the data tree's object map
// inserts them: a name written again takes the later value at its first place. Names are looked
// up among the members written so far, through a hash index once the object is large, so that a
// schema of many types or tables reads in linear time.
class MemberWriter {
 public:
  explicit MemberWriter(value::TreeBuilder& out) noexcept : out_(out) {}

  // The builder, readied for the value of member `name`.
  value::TreeBuilder& member(std::string_view name);

 private:
  static constexpr std::size_t indexed_from = 16;
  value::TreeBuilder& out_;
  std::size_t count_ = 0;
  // Names as the document stores them, by position.
  std::unordered_map<std::string_view, std::size_t> index_;
};

}  // namespace quorvel::comparison::api
