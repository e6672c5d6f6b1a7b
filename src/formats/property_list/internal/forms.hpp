#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "formats/property_list/budgeted.hpp"
#include "formats/property_list/reader_error.hpp"

namespace quorvel::comparison::property_list::internal {

// The deepest value a reader builds (the root stands at depth 0).
inline constexpr std::size_t DEEPEST = 500;
// The category a reader fails with when a value would stand deeper.
inline constexpr std::string_view TOO_DEEP = "NestedTooDeep";

// What reading an XML list saw of its dictionary keys: a key repeated within its dictionary, or a
// key held a comment or processing instruction, which its text leaves out.
struct XmlKeys {
  bool repeated = false;
  bool marked_up = false;
};

class ListBuilder;
class TypedBuilder;

// The three forms, each read from the whole budgeted text into `out`.
std::expected<void, ReaderError> read_binary(Budgeted& source, ListBuilder& out);
std::expected<void, ReaderError> read_ascii(Budgeted& source, ListBuilder& out);
std::expected<void, ReaderError> read_xml(Budgeted& source, ListBuilder& out, XmlKeys& keys);
std::expected<void, ReaderError> read_xml(Budgeted& source, TypedBuilder& out, XmlKeys& keys);

// A date (seconds from 2001-01-01T00:00:00Z) as RFC 3339 text in UTC, with a fraction of a second
// to the microsecond only when it has one; and whether its year lies in 1 to 9999.
std::string date_text(double seconds);
bool date_in_range(double seconds);

// The text with each CDATA section replaced by its escaped content; comments kept as written.
std::string cdata_as_text(std::string_view text);

}  // namespace quorvel::comparison::property_list::internal
