#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::value {

class Value;

// The position index of a large map: member positions filed by a seeded hash of their names.
class Index;

using Member = std::pair<std::string, Value>;

// An insertion-ordered object map. Members live in a vector; from 9 members on, a hash index
// of positions makes lookups constant time without losing document order.
class SmallMap {
 public:
  static constexpr std::size_t index_threshold = 9;

  SmallMap() noexcept;
  explicit SmallMap(std::size_t capacity);
  SmallMap(const SmallMap& other);
  SmallMap(SmallMap&& other) noexcept;
  SmallMap& operator=(const SmallMap& other);
  SmallMap& operator=(SmallMap&& other) noexcept;
  ~SmallMap();

  // Later duplicates replace the value and keep the first position.
  static SmallMap from_pairs(std::vector<Member> pairs);
  // Members whose names the caller knows to be distinct, kept in their order and storage.
  static SmallMap from_distinct(std::vector<Member> members);

  // Defined in value.hpp, where the member type is complete; include that header to use a map.
  std::size_t size() const noexcept;
  bool empty() const noexcept;
  bool has_index() const noexcept { return index_ != nullptr; }
  void reserve(std::size_t n);

  const std::vector<Member>& members() const noexcept { return members_; }
  std::vector<Member>::const_iterator begin() const noexcept;
  std::vector<Member>::const_iterator end() const noexcept;
  std::vector<Member>::iterator begin() noexcept;
  std::vector<Member>::iterator end() noexcept;

  std::optional<std::size_t> position(std::string_view name) const noexcept;
  const Value* get(std::string_view name) const noexcept;
  Value* get(std::string_view name) noexcept;
  bool contains(std::string_view name) const noexcept { return position(name).has_value(); }

  const Member& at(std::size_t position) const;
  Member& at(std::size_t position);

  // Replaces the value of a present name in place (returning the old value) or appends.
  std::optional<Value> insert(std::string name, Value v);
  // Appends without looking for the name; the caller guarantees it is new.
  std::size_t push(std::string name, Value v);
  // Removes the member at `position`; the last member moves into its place.
  Member swap_remove_at(std::size_t position);
  std::optional<Member> remove(std::string_view name);
  // The member's value for writing; a null member is appended first when the name is absent.
  Value& get_or_add_null(std::string_view name);

  SmallMap clone() const { return SmallMap(*this); }

  friend bool operator==(const SmallMap& a, const SmallMap& b) noexcept;

 private:
  void build_index();

  std::vector<Member> members_;
  std::unique_ptr<Index> index_;
};

}  // namespace quorvel::value
