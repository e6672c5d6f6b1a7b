/*
 * Reads typed values out of a data tree and builds trees for writing. The free readers each check
 * one value's type and return either the value or an error that names it. RecordReader looks a
 * member up, decides what absence or null means, and then passes the value to one of those readers
 * under a "record.key" name. Failures are returned rather than thrown, and those raised here are
 * built by read_error, so they share one error kind.
 */
#include "formats/domain/record_reading.hpp"

namespace quorvel::domain {

using value::Value;

errors::AppError read_error(std::string message) { return errors::AppError::stored_data_invalid(std::move(message), 0, 0); }

namespace {

errors::AppError type_error(std::string_view what, std::string_view expected) {
  return read_error(std::string(what) + " must be " + std::string(expected));
}

}  // namespace

Read<std::uint64_t> read_u64(const Value& v, std::string_view what) {
  // Only the unsigned form is a non-negative integer written without fraction or exponent.
  const value::Number* n = v.if_number();
  // The null test must come first, because if_number gives null for a value that is not a number.
  // A 3.0 held as a double is refused here, as is -1.
  if (n == nullptr || !n->is_u64()) return std::unexpected(type_error(what, "a non-negative integer"));
  return n->raw_u64();
}

Read<std::int64_t> read_i64(const Value& v, std::string_view what) {
  const value::Number* n = v.if_number();
  if (n == nullptr || !n->is_integer()) return std::unexpected(type_error(what, "an integer"));
  // An integer can pass the check above and still have no signed 64-bit form. UINT64_MAX, for
  // example, is refused with the range message below.
  if (auto i = n->as_i64()) return *i;
  return std::unexpected(type_error(what, "an integer of at most 64 bits"));
}

Read<double> read_f64(const Value& v, std::string_view what) {
  const value::Number* n = v.if_number();
  if (n == nullptr) return std::unexpected(type_error(what, "a number"));
  // Integers are accepted too, so 2 reads as 2.0; those beyond 2^53 may lose precision in a
  // double.
  return n->as_f64();
}

Read<bool> read_bool(const Value& v, std::string_view what) {
  const bool* b = v.if_bool();
  if (b == nullptr) return std::unexpected(type_error(what, "a boolean"));
  return *b;
}

Read<std::string> read_string(const Value& v, std::string_view what) {
  const std::string* s = v.if_string();
  if (s == nullptr) return std::unexpected(type_error(what, "a string"));
  return *s;
}

Read<std::vector<std::string>> read_strings(const Value& v, std::string_view what) {
  const value::Array* items = v.if_array();
  if (items == nullptr) return std::unexpected(type_error(what, "an array of strings"));
  std::vector<std::string> out;
  out.reserve(items->size());
  for (const Value& item : *items) {
    const std::string* s = item.if_string();
    // One item of the wrong type refuses the whole list, and the error names the list rather than
    // the item's position.
    if (s == nullptr) return std::unexpected(type_error(what, "an array of strings"));
    out.push_back(*s);
  }
  return out;
}

Read<RecordReader> RecordReader::of(const Value& v, std::string_view record) {
  const value::Object* o = v.if_object();
  if (o == nullptr) return std::unexpected(type_error(record, "an object"));
  // The reader keeps a pointer to the object and a view of the record name, copying neither, so
  // both must outlive it.
  return RecordReader(*o, record);
}

const Value* RecordReader::find(std::string_view key) const noexcept { return object_->get(key); }

const Value* RecordReader::find_set(std::string_view key) const noexcept {
  const Value* v = find(key);
  // Presence is tested before is_null, as an absent key gives a null pointer that must not be
  // dereferenced.
  return v != nullptr && !v->is_null() ? v : nullptr;
}

errors::AppError RecordReader::member_error(std::string_view key, std::string_view problem) const {
  return read_error(std::string(record_) + "." + std::string(key) + " " + std::string(problem));
}

errors::AppError RecordReader::missing(std::string_view key) const {
  return read_error(std::string(record_) + " lacks the required key \"" + std::string(key) + "\"");
}

namespace {

// Gives names such as "R.b" for error messages. Callers pass the result as a view of a temporary
// string, which lives until the reader's call has returned.
std::string member_name(std::string_view record, std::string_view key) { return std::string(record) + "." + std::string(key); }

}  // namespace

Read<const Value*> RecordReader::required(std::string_view key) const {
  const Value* v = find(key);
  // Only an absent key counts as missing. A null member is returned as present, and the typed
  // readers then refuse it as the wrong type, so the two cases give different messages.
  if (v == nullptr) return std::unexpected(missing(key));
  return v;
}

Read<std::uint64_t> RecordReader::required_u64(std::string_view key) const {
  auto v = required(key);
  // The result types differ, so the error is moved into a new unexpected instead of returning v
  // itself.
  if (!v) return std::unexpected(std::move(v.error()));
  // The first star unwraps the expected, the second follows the pointer it holds.
  return read_u64(**v, member_name(record_, key));
}

Read<std::string> RecordReader::required_string(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(std::move(v.error()));
  return read_string(**v, member_name(record_, key));
}

Read<bool> RecordReader::required_bool(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(std::move(v.error()));
  return read_bool(**v, member_name(record_, key));
}

Read<std::optional<std::uint64_t>> RecordReader::optional_u64(std::string_view key) const {
  // Absent or null gives an empty optional without calling the lambda. A value of the wrong type
  // is still an error, not an unset member.
  return optional_with(key, [&](const Value& v) { return read_u64(v, member_name(record_, key)); });
}

Read<std::optional<std::int64_t>> RecordReader::optional_i64(std::string_view key) const {
  return optional_with(key, [&](const Value& v) { return read_i64(v, member_name(record_, key)); });
}

Read<std::optional<double>> RecordReader::optional_f64(std::string_view key) const {
  return optional_with(key, [&](const Value& v) { return read_f64(v, member_name(record_, key)); });
}

Read<std::optional<std::string>> RecordReader::optional_string(std::string_view key) const {
  return optional_with(key, [&](const Value& v) { return read_string(v, member_name(record_, key)); });
}

Read<std::optional<bool>> RecordReader::optional_bool_or_null(std::string_view key) const {
  return optional_with(key, [&](const Value& v) { return read_bool(v, member_name(record_, key)); });
}

Read<bool> RecordReader::bool_or(std::string_view key, bool fallback) const {
  // The lookup is find and not find_set, so that a null reaches read_bool and is refused instead
  // of turning into the fallback.
  const Value* v = find(key);
  if (v == nullptr) return fallback;
  return read_bool(*v, member_name(record_, key));
}

Read<std::vector<std::string>> RecordReader::strings_or_empty(std::string_view key) const {
  const Value* v = find(key);
  if (v == nullptr) return std::vector<std::string>{};
  return read_strings(*v, member_name(record_, key));
}

RecordWriter& RecordWriter::put(std::string_view key, Value v) {
  // The key is copied into a string of its own, so the caller's view need only last for this call.
  object_.insert(std::string(key), std::move(v));
  return *this;
}

Value strings_value(const std::vector<std::string>& items) {
  value::Array out;
  out.reserve(items.size());
  for (const std::string& s : items) out.emplace_back(s);
  return Value(std::move(out));
}

Value f64_value(double v) {
  auto n = value::Number::from_f64(v);
  // With no number to hold, the result is an explicit null, so a key put with it stays in the
  // record.
  return n ? Value(*n) : Value(nullptr);
}

}  // namespace quorvel::domain
