#pragma once

#include <string>
#include <string_view>

namespace quorvel::sources {

// A name as a case-insensitive, normalising disk compares it: in normalization form C, each
// character replaced by the lower case of the upper case of its lower case ("ß" becomes "ss"),
// except the dotless i. Two names collide on such a disk exactly when these are equal.
std::string name_as_disk_holds_it(std::string_view name);

}  // namespace quorvel::sources
