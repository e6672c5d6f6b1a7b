/*
 * Holds the tree's out-of-line bodies: the defaulted special members, the lookups, which test the
 * kind and then return a pointer into the tree itself, and equality, where the variant compares
 * kinds before contents.
 */
#include "base/value/value.hpp"

namespace quorvel::value {

Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

const Value* Value::get(std::string_view name) const noexcept {
  const Object* o = if_object();
  return o ? o->get(name) : nullptr;
}

Value* Value::get(std::string_view name) noexcept {
  Object* o = if_object();
  return o ? o->get(name) : nullptr;
}

const Value* Value::at(std::size_t index) const noexcept {
  const Array* a = if_array();
  // Index 2 of a two-item array gives null.
  return a && index < a->size() ? &(*a)[index] : nullptr;
}

bool operator==(const Value& a, const Value& b) noexcept { return a.data_ == b.data_; }

}  // namespace quorvel::value
