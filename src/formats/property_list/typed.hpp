#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/app_error.hpp"

namespace quorvel::comparison::property_list {

// One property-list value with the kind the list gave it, for callers that show values as the
// list wrote them (dates, data sizes, reals and UIDs kept as such, not converted to data).
struct TypedValue {
  enum class Kind : std::uint8_t { string, boolean, integer, real, date, data, uid, array, dictionary };
  Kind kind = Kind::string;
  // string: the text.
  std::string text;
  bool boolean = false;
  // integer: two's complement bits when `negative`, else unsigned; uid: its number; data: its size.
  std::uint64_t bits = 0;
  bool negative = false;
  // real: the number; date: seconds from 2001-01-01T00:00:00Z.
  double number = 0;
  // array: the items; dictionary: the member values, in document order, named by `keys`.
  std::vector<TypedValue> items;
  std::vector<std::string> keys;
};

// An XML property list read under the same guards as `read` (no empty input, no entities, a read
// budget, no value deeper than 500 levels) into typed values. A key repeated within its
// dictionary keeps its last value at its first place. Other forms are refused.
std::expected<TypedValue, errors::AppError> read_typed_xml(std::string_view bytes, std::string_view label);

// A date as the XML form writes it, to the whole second in UTC: "2024-01-02T03:04:05Z".
std::string xml_date_text(double seconds);

}  // namespace quorvel::comparison::property_list
