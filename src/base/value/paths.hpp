#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::value {

// Whether a text is not empty and only ASCII letters, digits and "_": such a member name is a
// plain step of a value path.
bool is_plain_name(std::string_view text) noexcept;

// One part of a keyed item step ([name=value]): the text as it is when it is a plain name,
// otherwise the text as a JSON string.
std::string selector(std::string_view text);

// The value path of a member: parent + "." + name for plain names, else parent + "[" + JSON string + "]".
std::string object_path(std::string_view parent, std::string_view name);
// The value path of an item: parent + "[" + index + "]".
std::string item_path(std::string_view parent, std::size_t index);
// The steps alone, appended to a path being built in place.
void append_member_step(std::string& out, std::string_view name);
void append_index_step(std::string& out, std::size_t index);

// The JSON Pointer of a child: parent + "/" + the step with "~" as "~0" and "/" as "~1".
std::string pointer_step(std::string_view parent, std::string_view step);

}  // namespace quorvel::value
