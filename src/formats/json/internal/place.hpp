#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::comparison::json {

// Where a value sits while it is read: a chain of steps up to the root. Places borrow their
// names and parents, so they live on the reader's stack and cost nothing until rendered.
class Place {
 public:
  static Place root(std::string_view pointer_prefix = {}) noexcept { return Place(Kind::Root, nullptr, pointer_prefix, 0); }
  static Place item(std::size_t index, const Place& parent) noexcept { return Place(Kind::Item, &parent, {}, index); }
  static Place member(std::string_view name, const Place& parent) noexcept { return Place(Kind::Member, &parent, name, 0); }

  // The value path, such as $.items[0].id.
  std::string path() const;
  // The JSON Pointer, such as /items/0/id, after the root's prefix.
  std::string pointer() const;

 private:
  enum class Kind { Root, Item, Member };
  Place(Kind kind, const Place* parent, std::string_view text, std::size_t index) noexcept
      : kind_(kind), parent_(parent), text_(text), index_(index) {}

  Kind kind_;
  const Place* parent_;
  std::string_view text_;  // the root's pointer prefix or the member's name
  std::size_t index_;
};

}  // namespace quorvel::comparison::json
