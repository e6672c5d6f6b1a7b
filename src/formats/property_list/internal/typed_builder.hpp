#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/property_list/typed.hpp"

namespace quorvel::comparison::property_list::internal {

// Builds `TypedValue`s from the reader's calls, as `ListBuilder` builds the data tree.
class TypedBuilder {
 public:
  void begin_array() { begin(TypedValue::Kind::array); }
  void begin_dictionary() { begin(TypedValue::Kind::dictionary); }
  // True when the open dictionary holds the key already; its value is then replaced in place.
  bool key(std::string_view text);
  void end();

  void boolean(bool b);
  void integer(std::uint64_t bits, bool negative);
  void uid(std::uint64_t number);
  void real(double r);
  void date(double seconds);
  void data(std::string_view bytes);
  void string(std::string_view text);

  // The one value written.
  TypedValue finish() { return std::move(root_); }

 private:
  struct Frame {
    TypedValue value;
    std::unordered_map<std::string, std::size_t> places;
    // Where the next member's value goes: a repeated key's earlier place, else the end.
    std::size_t slot = 0;
    // The name of a member not seen before, until its value comes.
    std::string pending;
  };
  void begin(TypedValue::Kind kind);
  void put(TypedValue value);

  std::vector<Frame> frames_;
  TypedValue root_;
};

}  // namespace quorvel::comparison::property_list::internal
