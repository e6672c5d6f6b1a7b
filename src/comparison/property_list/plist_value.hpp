#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::comparison::property_list {

// A value as the property-list reader builds it, before it becomes data.
struct PlistValue {
  enum class Kind : std::uint8_t { Array, Dictionary, Boolean, Data, Date, Real, Integer, String, Uid };
  Kind kind = Kind::String;
  // Integer: held as a signed 64-bit value when negative, else unsigned.
  bool negative = false;
  bool boolean = false;
  // Integer (two's complement when negative) and UID.
  std::uint64_t integer = 0;
  // Real; date: seconds from 2001-01-01T00:00:00Z.
  double real = 0;
  // String text; data bytes.
  std::string text;
  // Array items; dictionary values, each under the key at the same place.
  std::vector<PlistValue> items;
  std::vector<std::string> keys;
};

// Releases a value of any depth without recursion.
void dispose(PlistValue&& value) noexcept;

// A dictionary's members with each repeated key's last value at the key's first place; whether a
// key repeated.
bool keep_last_of_repeated_keys(PlistValue& dictionary);

}  // namespace quorvel::comparison::property_list
