#pragma once

// Helpers shared by the readers of the result records.
//
// Convention of the records in this module: `value::Value to_value(const Record&)` writes a
// record with its keys in declaration order; `read_<record>(const value::Value&)` reads it back
// and returns `Read<Record>`. Readers skip unknown keys, refuse a fraction or an exponent where
// an integer is required (3.0 included), and report failures as a StoredDataInvalid error.
// A data tree object cannot hold a key twice, so a key given twice is refused where the text is
// parsed: read record texts with `parse_record_text` or `read_record_text` (record_text.hpp).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/errors/app_error.hpp"
#include "base/value/value.hpp"

namespace quorvel::domain {

template <typename T>
using Read = std::expected<T, errors::AppError>;

// The error of a record that does not have its shape.
errors::AppError read_error(std::string message);

// Readers of one value of a required JSON type; `what` names the value in the error.
Read<std::uint64_t> read_u64(const value::Value& v, std::string_view what);
Read<std::int64_t> read_i64(const value::Value& v, std::string_view what);
Read<double> read_f64(const value::Value& v, std::string_view what);
Read<bool> read_bool(const value::Value& v, std::string_view what);
Read<std::string> read_string(const value::Value& v, std::string_view what);
Read<std::vector<std::string>> read_strings(const value::Value& v, std::string_view what);

// An enumeration read from its exact spelling, with its table of (spelling, variant) pairs.
template <typename E>
Read<E> read_enum(const value::Value& v, std::span<const std::pair<std::string_view, E>> table, std::string_view what) {
  const std::string* s = v.if_string();
  if (s == nullptr) return std::unexpected(read_error(std::string(what) + " must be a string"));
  for (const auto& [spelling, variant] : table)
    if (*s == spelling) return variant;
  return std::unexpected(read_error("unknown variant \"" + *s + "\" for " + std::string(what)));
}

template <typename E>
std::string_view enum_spelling(E variant, std::span<const std::pair<std::string_view, E>> table) {
  for (const auto& [spelling, v] : table)
    if (v == variant) return spelling;
  return {};
}

// The members of one record object. Member lookups match names exactly.
class RecordReader {
 public:
  static Read<RecordReader> of(const value::Value& v, std::string_view record);

  // The member, or null when absent.
  const value::Value* find(std::string_view key) const noexcept;
  // The member when present and not null.
  const value::Value* find_set(std::string_view key) const noexcept;

  Read<std::uint64_t> required_u64(std::string_view key) const;
  Read<std::string> required_string(std::string_view key) const;
  Read<bool> required_bool(std::string_view key) const;
  Read<const value::Value*> required(std::string_view key) const;

  // Absent and null alike read as not set.
  Read<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
  Read<std::optional<std::int64_t>> optional_i64(std::string_view key) const;
  Read<std::optional<double>> optional_f64(std::string_view key) const;
  Read<std::optional<std::string>> optional_string(std::string_view key) const;
  Read<std::optional<bool>> optional_bool_or_null(std::string_view key) const;
  // Absent reads as the fallback; a present value must be a boolean (null refused).
  Read<bool> bool_or(std::string_view key, bool fallback) const;
  // Absent reads as empty; a present value must be an array of strings (null refused).
  Read<std::vector<std::string>> strings_or_empty(std::string_view key) const;

  // A present member read by `read`; absent (and, with `null_is_absent`, null) gives none.
  template <typename F>
  auto optional_with(std::string_view key, F read, bool null_is_absent = true) const
      -> Read<std::optional<typename std::invoke_result_t<F, const value::Value&>::value_type>> {
    using T = typename std::invoke_result_t<F, const value::Value&>::value_type;
    const value::Value* v = null_is_absent ? find_set(key) : find(key);
    if (v == nullptr) return std::optional<T>{};
    auto r = read(*v);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<T>(std::move(*r));
  }

  // Each item of a present array read by `read`; absent gives an empty list, null is refused.
  template <typename F>
  auto list_or_empty(std::string_view key, F read) const
      -> Read<std::vector<typename std::invoke_result_t<F, const value::Value&>::value_type>> {
    using T = typename std::invoke_result_t<F, const value::Value&>::value_type;
    std::vector<T> out;
    const value::Value* v = find(key);
    if (v == nullptr) return out;
    return read_list<T>(*v, key, read);
  }

  template <typename T, typename F>
  Read<std::vector<T>> read_list(const value::Value& v, std::string_view key, F read) const {
    const value::Array* items = v.if_array();
    if (items == nullptr) return std::unexpected(member_error(key, "must be an array"));
    std::vector<T> out;
    out.reserve(items->size());
    for (const value::Value& item : *items) {
      auto r = read(item);
      if (!r) return std::unexpected(std::move(r.error()));
      out.push_back(std::move(*r));
    }
    return out;
  }

  // An enumeration member read from its spelling.
  template <typename E>
  Read<E> required_enum(std::string_view key, std::span<const std::pair<std::string_view, E>> table) const {
    auto v = required(key);
    if (!v) return std::unexpected(std::move(v.error()));
    return read_enum<E>(**v, table, std::string(record_) + "." + std::string(key));
  }

  errors::AppError member_error(std::string_view key, std::string_view problem) const;
  errors::AppError missing(std::string_view key) const;

 private:
  RecordReader(const value::Object& object, std::string_view record) : object_(&object), record_(record) {}

  const value::Object* object_;
  std::string_view record_;
};

// A double as a number; null for NaN and infinities, which JSON cannot hold.
value::Value f64_value(double v);

// A plain field as a value; a double would otherwise turn into a boolean.
template <typename T>
value::Value member_value(const T& v) {
  if constexpr (std::is_floating_point_v<T>) return f64_value(static_cast<double>(v));
  else return value::Value(v);
}

// Keeps the first failure of a record's member reads, so that a reader can read every
// member in turn and check once at the end.
struct FirstError {
  std::optional<errors::AppError> error;

  template <typename T>
  T take(Read<T> r) {
    if (r) return std::move(*r);
    if (!error) error = std::move(r.error());
    return T{};
  }
};

// Builds an object member by member in the order written.
class RecordWriter {
 public:
  RecordWriter() = default;
  // Room for this many members at once, for records written by the thousand.
  explicit RecordWriter(std::size_t members) { object_.reserve(members); }
  RecordWriter& put(std::string_view key, value::Value v);
  // Null when not set.
  template <typename T>
  RecordWriter& put_or_null(std::string_view key, const std::optional<T>& v) {
    return put(key, v ? member_value(*v) : value::Value(nullptr));
  }
  // Left out when not set.
  template <typename T>
  RecordWriter& put_if_set(std::string_view key, const std::optional<T>& v) {
    if (v) put(key, member_value(*v));
    return *this;
  }
  value::Value done() { return value::Value(std::move(object_)); }

 private:
  value::Object object_;
};

value::Value strings_value(const std::vector<std::string>& items);

}  // namespace quorvel::domain
