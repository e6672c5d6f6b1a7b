#pragma once

#include <cstdint>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/value/number.hpp"
#include "base/value/small_map.hpp"

namespace quorvel::value {

using Object = SmallMap;
using Array = std::vector<Value>;

enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

// The data tree: one JSON-shaped value that every data format is read into.
class Value {
 public:
  Value() noexcept = default;
  Value(std::nullptr_t) noexcept {}
  // Out of line: inlined into every container of values, the variant's copy, move and
  // destruction made each file that handles trees slow to compile.
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();
  Value(bool b) noexcept : data_(b) {}
  Value(Number n) noexcept : data_(n) {}
  Value(std::string s) noexcept : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) noexcept : data_(std::move(a)) {}
  Value(Object o) noexcept : data_(std::move(o)) {}
  // Integers: non-negative ones are held unsigned, negative ones signed.
  template <typename I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
  Value(I i) noexcept
      : data_(std::is_signed_v<I> ? Number::from_i64(static_cast<std::int64_t>(i))
                                  : Number::from_u64(static_cast<std::uint64_t>(i))) {}

  // A double would otherwise convert silently to bool; doubles go through Number::from_f64.
  template <typename F>
    requires std::is_floating_point_v<F>
  Value(F) = delete;

  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  bool is_null() const noexcept { return kind() == Kind::Null; }
  bool is_bool() const noexcept { return kind() == Kind::Boolean; }
  bool is_number() const noexcept { return kind() == Kind::Number; }
  bool is_string() const noexcept { return kind() == Kind::String; }
  bool is_array() const noexcept { return kind() == Kind::Array; }
  bool is_object() const noexcept { return kind() == Kind::Object; }

  // Accessors of a known kind (the kind must match).
  bool as_bool() const { return std::get<bool>(data_); }
  const Number& as_number() const { return std::get<Number>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // Checked accessors: null when the kind differs.
  const bool* if_bool() const noexcept { return std::get_if<bool>(&data_); }
  const Number* if_number() const noexcept { return std::get_if<Number>(&data_); }
  const std::string* if_string() const noexcept { return std::get_if<std::string>(&data_); }
  const Array* if_array() const noexcept { return std::get_if<Array>(&data_); }
  Array* if_array() noexcept { return std::get_if<Array>(&data_); }
  const Object* if_object() const noexcept { return std::get_if<Object>(&data_); }
  Object* if_object() noexcept { return std::get_if<Object>(&data_); }

  // Member by exact name; null when this is not an object or has no such member.
  const Value* get(std::string_view name) const noexcept;
  Value* get(std::string_view name) noexcept;
  // Item by index; null when this is not an array or the index is out of range.
  const Value* at(std::size_t index) const noexcept;

  // On an object: the member for writing, appended as null when absent.
  Value& operator[](std::string_view name) { return as_object().get_or_add_null(name); }

  Value clone() const { return *this; }

  friend bool operator==(const Value& a, const Value& b) noexcept;

 private:
  std::variant<std::monostate, bool, Number, std::string, Array, Object> data_;
};


inline std::size_t SmallMap::size() const noexcept { return members_.size(); }
inline bool SmallMap::empty() const noexcept { return members_.empty(); }
inline void SmallMap::reserve(std::size_t n) { members_.reserve(n); }
inline std::vector<Member>::const_iterator SmallMap::begin() const noexcept { return members_.begin(); }
inline std::vector<Member>::const_iterator SmallMap::end() const noexcept { return members_.end(); }
inline std::vector<Member>::iterator SmallMap::begin() noexcept { return members_.begin(); }
inline std::vector<Member>::iterator SmallMap::end() noexcept { return members_.end(); }
inline const Member& SmallMap::at(std::size_t position) const { return members_[position]; }
inline Member& SmallMap::at(std::size_t position) { return members_[position]; }

}  // namespace quorvel::value
