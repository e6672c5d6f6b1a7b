#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "value/value.hpp"

// Small helpers for record writers: each record inserts its keys in a fixed order, and an
// absent optional field is either written as null or left out, field by field.
namespace quorvel::domain::member_writing {

inline value::Value or_null(const std::optional<std::string>& text) {
  return text ? value::Value(*text) : value::Value();
}

template <typename I>
  requires std::is_integral_v<I>
value::Value or_null(const std::optional<I>& number) {
  return number ? value::Value(*number) : value::Value();
}

inline value::Value or_null(const std::optional<value::Value>& v) { return v ? *v : value::Value(); }

// Appends the member only when the field is present.
template <typename T>
void put_if_present(value::Object& object, std::string_view key, const std::optional<T>& field) {
  if (field) object.push(std::string(key), value::Value(*field));
}

inline value::Value string_array(const std::vector<std::string>& texts) {
  value::Array items;
  items.reserve(texts.size());
  for (const auto& text : texts) items.emplace_back(text);
  return value::Value(std::move(items));
}

// An array of records, each written by its own to_value.
template <typename Record>
value::Value array_of(const std::vector<Record>& records) {
  value::Array items;
  items.reserve(records.size());
  for (const auto& record : records) items.push_back(to_value(record));
  return value::Value(std::move(items));
}

}  // namespace quorvel::domain::member_writing
